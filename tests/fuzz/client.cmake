# Readers of the client's files: the store's archive and the address book.
zel_fuzz(fuzz_archive ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive.cpp tolvar_data)
zel_fuzz(fuzz_addressbook ${CMAKE_CURRENT_LIST_DIR}/fuzz_addressbook.cpp tolvar_data)
pkg_check_modules(GLIB_FUZZ REQUIRED IMPORTED_TARGET glib-2.0)
zel_fuzz(fuzz_compoundfile ${CMAKE_CURRENT_LIST_DIR}/fuzz_compoundfile.cpp tolvar_data PkgConfig::GLIB_FUZZ)
# Well-formed files for the compound-file target to start from.
add_executable(seed_pag ${CMAKE_CURRENT_LIST_DIR}/seed_pag.cpp)
target_include_directories(seed_pag PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../client ${CMAKE_CURRENT_LIST_DIR}/../fixtures)
target_link_libraries(seed_pag PRIVATE tolvar_data)
set_property(GLOBAL APPEND PROPERTY ZEL_FUZZ_TARGETS seed_pag)
