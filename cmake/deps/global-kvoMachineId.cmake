# Machine identifier: HMAC-SHA256 from OpenSSL derives the program's own identifier from the
# system's machine id.
find_package(OpenSSL REQUIRED)
target_link_libraries(tarvo_global PUBLIC OpenSSL::Crypto)
