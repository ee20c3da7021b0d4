# Readers of the client's files: the store's archive and the address book.
zel_fuzz(fuzz_archive ${CMAKE_CURRENT_LIST_DIR}/fuzz_archive.cpp tolvar_data)
zel_fuzz(fuzz_addressbook ${CMAKE_CURRENT_LIST_DIR}/fuzz_addressbook.cpp tolvar_data)
zel_fuzz(fuzz_compoundfile ${CMAKE_CURRENT_LIST_DIR}/fuzz_compoundfile.cpp tolvar_data)
