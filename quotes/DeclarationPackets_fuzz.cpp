// Declaration and trade packets (types 23, 26 and 27) on arbitrary bytes,
// through the quote handler into NQXYXX.DBF, NQFGKSBXX.DBF and NQFGKCJXX.DBF
// in a temporary directory: base and delta rounds, keys, withdrawals,
// commits, and trade numbers in and out of order. Input layout:
// quotes/QuoteFuzzSupport.h.
#include "quotes/QuoteFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quotefuzz::Run(data, size, {23, 26, 27});
    return 0;
}
