# The readers of the pager unit's replies: identification, status, message header and stored data.
zel_fuzz(fuzz_pmu ${CMAKE_CURRENT_LIST_DIR}/fuzz_pmu.cpp zelapi)
