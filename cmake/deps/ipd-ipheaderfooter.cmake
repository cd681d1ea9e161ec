# Header and footer fields: their text is replaced through the document engine's find and
# replace (runway2), which itself builds on this library; CMake repeats the two static
# libraries on the link line for the cycle.
target_link_libraries(tarvo_ipd PUBLIC tarvo_runway2)
