// libFuzzer target: random script sessions on ZB_Ivy (see ivy_calls_driver.h).
#include <cstdio>
#include <cstdlib>
#include "ivy_calls_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string finding = ivyfuzz::playIvyCalls(data, size);
    if (!finding.empty()) {
        std::fprintf(stderr, "ivy_calls finding: %s\n", finding.c_str());
        std::abort();
    }
    return 0;
}
