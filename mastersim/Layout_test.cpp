/*
 * Checks the record layouts in three ways. The first test walks each table's fields and requires
 * that every binary and DBF offset follows directly from the widths before it, and that the binary
 * widths add up to the record size. The second sets one numeric value through RecordBuilder and
 * compares the field's slice of FormatImage with a fixed text, which pins down rounding,
 * alignment, truncation and the special record's wide form. The third generates real market,
 * declaration and trade records and requires FormatImage to match the station's own FormatRecord
 * byte for byte.
 */
#include "mastersim/Layout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mastersim/Market.h"
#include "mastersim/NonPublic.h"
#include "quotes/QuoteRecords.h"
#include "quotes/QuoteTables.h"

namespace mastersim {
namespace {

// Expected field count, binary record size and DBF record length per table. The DBF length counts
// the one-byte deletion flag, so NQHQ's last field, HQBSL5 at 344 and 12 wide, ends exactly at
// 356.
TEST(LayoutTest, RecordsArePackedAndMatchTheDocumentedSizes) {
    struct Expect {
        const RecordLayout* layout;
        size_t fields;
        uint16_t recordSize;
        uint16_t dbfLength;
    };
    for (const Expect& e :
         {Expect{&NqhqLayout(), 35, 198, 356}, Expect{&NqxxLayout(), 42, 186, 267},
          Expect{&NqzsxxLayout(), 7, 31, 45}, Expect{&NqxyxxLayout(), 9, 38, 52},
          Expect{&NqfgksbxxLayout(), 10, 40, 54}, Expect{&NqfgkcjxxLayout(), 12, 307, 321}}) {
        SCOPED_TRACE(e.layout->table);
        EXPECT_EQ(e.layout->fields.size(), e.fields);
        EXPECT_EQ(e.layout->recordSize, e.recordSize);
        EXPECT_EQ(e.layout->dbfRecordLength, e.dbfLength);
        // Binary offsets start at 0, DBF offsets at 1 because image byte 0 is the deletion flag;
        // each field must start where the previous one ended, so no gaps or overlaps go unnoticed.
        uint16_t bin = 0, dbf = 1;
        for (const FieldLayout& f : e.layout->fields) {
            EXPECT_EQ(f.binOffset, bin) << f.name;
            EXPECT_EQ(f.dbfOffset, dbf) << f.name;
            // Text is copied unchanged, so both widths must agree; numeric fields differ, as a
            // 4-byte I32 price prints in nine characters.
            if (f.bin == BinType::Text) {
                EXPECT_EQ(f.binWidth, f.dbfWidth) << f.name;
            }
            bin = uint16_t(bin + f.binWidth);
            dbf = uint16_t(dbf + f.dbfWidth);
        }
        // Only the binary total is compared with recordSize; the DBF total is checked through the
        // fixed last-field offsets below.
        EXPECT_EQ(bin, e.recordSize);
    }
    // A few fields checked against the documented positions.
    EXPECT_EQ(NqhqLayout().field("HQBSL5").dbfOffset, 344);
    EXPECT_EQ(NqhqLayout().field("HQBSL4").binOffset, 178);
    EXPECT_EQ(NqxxLayout().field("XXGXSJ").dbfOffset, 261);
    EXPECT_EQ(NqxxLayout().field("XXCFGBZ").binOffset, 163);
    EXPECT_EQ(NqzsxxLayout().field("ZSBYZD").dbfOffset, 37);
    EXPECT_EQ(NqxyxxLayout().field("XYJLZT").dbfOffset, 50);
    EXPECT_EQ(NqfgksbxxLayout().field("FGKJLZT").dbfOffset, 52);
    EXPECT_EQ(NqfgksbxxLayout().field("FGKYDH").binOffset, 28);
    EXPECT_EQ(NqfgkcjxxLayout().field("FGKCJJG").binOffset, 296);
    EXPECT_EQ(NqfgkcjxxLayout().field("FGKCJSJ").dbfOffset, 314);
    EXPECT_EQ(AllLayouts().size(), 6u);
    EXPECT_EQ(LayoutForTable("NQFGKCJXX.DBF"), &NqfgkcjxxLayout());
}

// Traced examples: -500 with 3 decimals prints "-0.500" right-aligned in 9; 2147483647 gives
// "2147483.647", cut to its first nine characters; special HQBSL4 93000 is above 10000 and takes
// the "    %08d" form, while 5000 keeps the plain form; XXXJXZ 12 in a width of 1 keeps only "1".
TEST(LayoutTest, FieldsAreFormattedAsTheStationWritesThem) {
    struct Case {
        const RecordLayout* layout;
        const char* field;
        int64_t value;
        bool special;
        const char* text;
    };
    const Case cases[] = {
        {&NqhqLayout(), "HQZJCJ", 0, false, "    0.000"},
        {&NqhqLayout(), "HQZJCJ", -500, false, "   -0.500"},
        {&NqhqLayout(), "HQCJJE", 123456789012, false, "    123456789.012"},
        // A price too wide for its field keeps its first nine characters.
        {&NqhqLayout(), "HQZJCJ", 2147483647, false, "2147483.6"},
        {&NqhqLayout(), "HQBSL4", 93000, true, "    00093000"},
        {&NqhqLayout(), "HQBSL4", 93000, false, "       93000"},
        {&NqhqLayout(), "HQBSL4", 5000, true, "        5000"},
        {&NqhqLayout(), "HQBSL5", 10001, true, "    00010001"},
        {&NqhqLayout(), "HQSYL1", 123456, false, "  12.3456"},
        {&NqxxLayout(), "XXXJXZ", 12, false, "1"},
        {&NqxxLayout(), "XXGPRQ", 0, false, "       0"},
        {&NqxxLayout(), "XXJSFL", 500, false, "0.00050"},
        {&NqxxLayout(), "XXMGMZ", 100, false, "   1.00"},
        {&NqxyxxLayout(), "XYYDH", 42, false, "      42"},
        // The trade price is unsigned: the highest bit is no sign.
        {&NqfgkcjxxLayout(), "FGKCJJG", 2147483648, false, "2147483.6"},
        {&NqfgkcjxxLayout(), "FGKCJJG", 12345, false, "   12.345"},
        {&NqfgkcjxxLayout(), "FGKCJXH", 0, false, "       0"},
    };
    // Each case uses a fresh builder, so every other field keeps its reset value and only the one
    // field under test varies.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + std::to_string(c.value));
        RecordBuilder b(*c.layout);
        b.number(c.field, c.value);
        const std::string image = FormatImage(*c.layout, b.data(), c.special);
        const FieldLayout& f = c.layout->field(c.field);
        EXPECT_EQ(image.substr(f.dbfOffset, f.dbfWidth), c.text);
        // The deletion flag must be a blank for every image, whatever the field values.
        EXPECT_EQ(image[0], ' ');
    }
}

// The stand-in formats from the documented layouts on its own; the station's
// record code must come to the same bytes for every generated record.
TEST(LayoutTest, ImagesAgreeWithTheStationsRecordFormatter) {
    Market market(300, 7, 20170213);
    for (int step = 0; step < 5; ++step) market.evolve(30, 100000 + step, true, true);
    // 200 bytes holds the largest market record (NQHQ, 198 bytes); out holds the widest image used
    // with it (321 bytes for trades).
    std::vector<uint8_t> rec(200);
    char out[400];
    for (int i = 0; i < market.size(); ++i) {
        market.quoteRecord(i, rec.data());
        SnapshotRec_t hq;
        // The bytes are copied into the station's own record type so its formatter reads exactly
        // what the layout-driven code read.
        std::memcpy(&hq, rec.data(), sizeof hq);
        FormatRecord(hq, false, out);
        ASSERT_EQ(FormatImage(NqhqLayout(), rec.data(), false), std::string(out, 356)) << i;

        market.infoRecord(i, rec.data());
        ZqxxRec_t xx;
        std::memcpy(&xx, rec.data(), sizeof xx);
        FormatRecord(xx, out);
        ASSERT_EQ(FormatImage(NqxxLayout(), rec.data(), false), std::string(out, 267)) << i;
    }
    for (int k = 0; k < market.makerQuoteCount(); ++k) {
        market.makerQuoteRecord(k, rec.data());
        NQZSXX_OrderRec_t zs;
        std::memcpy(&zs, rec.data(), sizeof zs);
        FormatRecord(zs, out);
        ASSERT_EQ(FormatImage(NqzsxxLayout(), rec.data(), false), std::string(out, 45)) << k;
    }
    for (int d = 0; d < 20; ++d) market.moveDeclarations(100000 + d);
    ASSERT_FALSE(market.activeDeclarations().empty());
    for (const auto& [key, decl] : market.activeDeclarations()) {
        market.declarationRecord(decl, '1', rec.data());
        NQXYXX_OrderRec_t xy;
        std::memcpy(&xy, rec.data(), sizeof xy);
        // This FormatRecord overload returns the image as a string instead of filling out.
        ASSERT_EQ(FormatImage(NqxyxxLayout(), rec.data(), false), FormatRecord(xy));
    }
    NonPublicMarket nonPublic(market, 7);
    nonPublic.trade(100000, 400);
    for (int d = 0; d < 20; ++d) nonPublic.moveDeclarations(100000 + d);
    ASSERT_FALSE(nonPublic.activeDeclarations().empty());
    for (const auto& [number, decl] : nonPublic.activeDeclarations()) {
        nonPublic.declarationRecord(decl, '1', rec.data());
        NQFGKSBXX_OrderRec_t sb;
        std::memcpy(&sb, rec.data(), sizeof sb);
        FormatRecord(sb, out);
        ASSERT_EQ(FormatImage(NqfgksbxxLayout(), rec.data(), false), std::string(out, 54));
    }
    std::vector<uint8_t> trade(NonPublicMarket::kTradeSize);
    // n = 0 stands for the special trade record, made by tradeSpecial; 1..tradeCount are the
    // journal's trades in order.
    for (int32_t n = 0; n <= nonPublic.tradeCount(); ++n) {
        if (n == 0)
            nonPublic.tradeSpecial(trade.data());
        else
            std::memcpy(trade.data(), nonPublic.tradeRecord(n), trade.size());
        NQFGKCJXX_TradeRec_t cj;
        std::memcpy(&cj, trade.data(), sizeof cj);
        FormatRecord(cj, out);
        ASSERT_EQ(FormatImage(NqfgkcjxxLayout(), trade.data(), false), std::string(out, 321)) << n;
    }
    // The special NQHQ record is formatted with isSpecial set on both sides, covering the wide
    // HQBSL4/HQBSL5 form.
    market.quoteSpecial(150001, 71, rec.data());
    SnapshotRec_t special;
    std::memcpy(&special, rec.data(), sizeof special);
    FormatRecord(special, true, out);
    EXPECT_EQ(FormatImage(NqhqLayout(), rec.data(), true), std::string(out, 356));
}

}  // namespace
}  // namespace mastersim
