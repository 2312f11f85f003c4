// Market-state and system-information payloads (types 12 and 11) on
// arbitrary bytes, through the quote handler: states and their changes,
// opening hours, the flag file, market time, clock correction (recorded,
// never applied) and version verdicts. Input layout:
// quotes/QuoteFuzzSupport.h.
#include "quotes/QuoteFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quotefuzz::Run(data, size, {11, 12});
    return 0;
}
