zel_fuzz(fuzz_apdu fuzz_apdu.cpp zelapi)
target_include_directories(fuzz_apdu PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../api_core)
