#include "host/web/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

std::string Quoted(const std::string& s) {
    web::Json j;
    return j.String(s).text;
}

std::string Written(double x) {
    web::Json j;
    return j.Number(x).text;
}

// Whatever bytes a string holds (GLSL source, notes, names), what goes out is one valid JSON
// string that reads back as the text: quotes, backslashes and control characters escaped,
// UTF-8 kept, bytes that are no UTF-8 replaced rather than passed on.
TEST(Json, StringsAreEscapedAndStayValidWhateverTheirBytes) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c/", "\"a\\\"b\\\\c/\""},
        {"line\nreturn\rtab\t", "\"line\\nreturn\\rtab\\t\""},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\\u007f\""},
        {std::string("nul\0end", 7), "\"nul\\u0000end\""},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        {"\xff", "\"\\ufffd\""},                                  // never in UTF-8
        {"\x80x", "\"\\ufffdx\""},                                // a continuation with no lead
        {"ab\xc3", "\"ab\\ufffd\""},                              // cut short at the end
        {"\xe2\x82x", "\"\\ufffd\\ufffdx\""},                     // cut short before a character
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},                       // an overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},            // a surrogate
        {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""}, // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ(Quoted(c.in), c.out) << c.in;
}

TEST(Json, NumbersAreWholeInFullFloatsToTheirPrecisionAndOthersNull) {
    const struct {
        double in;
        const char* out;
    } cases[] = {
        {0, "0"},
        {-3, "-3"},
        {0.5, "0.5"},
        {static_cast<float>(0.1), "0.1"},
        {1e-10, "1e-10"},
        {16777217, "16777217"}, // a serial or count past 10^7 stays exact
        {34962, "34962"},       // a GL enumerant
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Written(c.in), c.out) << c.in;
}

TEST(Json, ValuesAndKeysAreSeparatedByCommasWhereDue) {
    web::Json j;
    const float rgb[3] = {1, 0.25f, 0};
    j.Open('{').Key("a").Number(1).Key("list").Open('[').Bool(true).String("x").Numbers(rgb);
    j.Open('{').Close('}').Open('[').Close(']').Close(']').Key("empty").Open('{').Close('}');
    j.Key("last").Bool(false).Close('}');
    EXPECT_EQ(j.text, R"({"a":1,"list":[true,"x",[1,0.25,0],{},[]],"empty":{},"last":false})");
}

} // namespace
