# Hashes and ciphers: MD5 and AES from OpenSSL's libcrypto.
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(tarvo_ipd PUBLIC OpenSSL::Crypto)
