#pragma once
// The start-up check of a table's special record: record 0 identifies a file
// as one of the station's tables, so a file whose record 0 is an ordinary
// security must not be written into.
#include <string>
#include <string_view>

#include "dbf/CDbf.h"
#include "quotes/QuoteTables.h"

// 0 when record 0 of the open table carries "000000" in its security code
// field (and, for the declaration tables, a space in its status field); -1
// otherwise. Read errors are logged under the table family's module; a wrong
// special record is not logged, the caller reports it with the text below.
// Called only for a table that holds records.
int CheckSpecialRecord(CDbf& table, QuoteTableId id);

// The same rule on a record image in memory: whether it may be written as
// record 0 without making the table one that the check refuses.
bool PassesSpecialRecordCheck(QuoteTableId id, std::string_view image);

// What the operator is told (in an error box, "错误") about a table whose
// special record is wrong.
std::string SpecialRecordErrorText(const std::string& path);
