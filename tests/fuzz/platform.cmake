# The registry file reader of the platform layer, built into the target so that it is instrumented.
zel_fuzz(fuzz_registry ${CMAKE_CURRENT_LIST_DIR}/../platform_com/fuzz_registry.cpp)
target_sources(fuzz_registry PRIVATE ${CMAKE_SOURCE_DIR}/platform/zelregistryfile.cpp)
target_include_directories(fuzz_registry PRIVATE ${CMAKE_SOURCE_DIR}/platform)
