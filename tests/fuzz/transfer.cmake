# The reader of message records from the clipboard and from drops.
zel_fuzz(fuzz_transfer ${CMAKE_CURRENT_LIST_DIR}/fuzz_transfer.cpp tolvar_data)
add_executable(seed_transfer ${CMAKE_CURRENT_LIST_DIR}/seed_transfer.cpp)
target_link_libraries(seed_transfer PRIVATE tolvar_data)
set_property(GLOBAL APPEND PROPERTY ZEL_FUZZ_TARGETS seed_transfer)
