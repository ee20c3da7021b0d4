# The answer decoders of the service operations (message, body, address lists, events, profile fields).
zel_fuzz(fuzz_ops ${CMAKE_CURRENT_LIST_DIR}/fuzz_ops.cpp zelapi)
target_include_directories(fuzz_ops PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../api_ops)
