# AES-256 security handler: passwords prepared with SASLprep through ICU's stringprep.
find_package(ICU REQUIRED COMPONENTS uc)
target_link_libraries(tarvo_ipd PUBLIC ICU::uc)
