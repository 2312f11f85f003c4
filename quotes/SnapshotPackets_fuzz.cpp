// Snapshot packets (types 21, 22 and 24) on arbitrary bytes, through the
// quote handler into NQXX.DBF, NQHQ.DBF and NQZSXX.DBF in a temporary
// directory: counts, record numbers, first rounds, resizes and live ranges.
// Input layout: quotes/QuoteFuzzSupport.h.
#include "quotes/QuoteFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quotefuzz::Run(data, size, {21, 22, 24});
    return 0;
}
