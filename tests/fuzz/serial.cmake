# The line layer's configuration reader, built into the target so that it is instrumented.
zel_fuzz(fuzz_lineconfig ${CMAKE_CURRENT_LIST_DIR}/../serial_lines/fuzz_lineconfig.cpp)
target_sources(fuzz_lineconfig PRIVATE ${CMAKE_SOURCE_DIR}/tapi/lineconfig.cpp)
target_include_directories(fuzz_lineconfig PRIVATE ${CMAKE_SOURCE_DIR}/tapi)
