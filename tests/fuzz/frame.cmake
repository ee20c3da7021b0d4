zel_fuzz(fuzz_frame fuzz_frame.cpp zelapi)
