// The stream inserts this program defines for numbers write exactly the runtime's characters and leave the
// stream in the runtime's state: over millions of values of every kind at every precision the exporter
// could use, and on every stream that is not plain, which they hand to the runtime.
#include "named_cases.hpp"
#include "run_binary.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// This program's own definitions, which `stream << value` calls.
std::ostream& our_insert_double(std::ostream&, double) __asm__("_ZNSo9_M_insertIdEERSoT_");
std::ostream& our_insert_unsigned_long(std::ostream&, unsigned long) __asm__("_ZNSo9_M_insertImEERSoT_");

namespace {

constexpr char insert_double_symbol[] = "_ZNSo9_M_insertIdEERSoT_";
constexpr char insert_unsigned_long_symbol[] = "_ZNSo9_M_insertImEERSoT_";

template <typename Value>
using insert_member = std::ostream& (*)(std::ostream&, Value);

template <typename Value>
insert_member<Value> runtime_insert(const char* symbol) {
    return reinterpret_cast<insert_member<Value>>(dlvsym(RTLD_NEXT, symbol, "GLIBCXX_3.4.9"));
}

const insert_member<double> runtime_double = runtime_insert<double>(insert_double_symbol);
const insert_member<unsigned long> runtime_unsigned_long =
    runtime_insert<unsigned long>(insert_unsigned_long_symbol);

double double_of_bits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double double_of_float_bits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Each value next to the closest representable values on either side.
void add_with_neighbours(std::vector<double>& values, double value, int steps) {
    double below = value, above = value;
    values.push_back(value);
    for (int i = 0; i < steps; ++i) {
        below = std::nextafter(below, -HUGE_VAL);
        above = std::nextafter(above, HUGE_VAL);
        values.push_back(below);
        values.push_back(above);
    }
}

void add_with_float_neighbours(std::vector<double>& values, float value, int steps) {
    float below = value, above = value;
    values.push_back(value);
    for (int i = 0; i < steps; ++i) {
        below = std::nextafter(below, -HUGE_VALF);
        above = std::nextafter(above, HUGE_VALF);
        values.push_back(below);
        values.push_back(above);
    }
}

// Doubles and floats (as the exporter's float coordinates reach the stream: widened to double) of every
// class of bit pattern, each also negated.
std::vector<double> values_of_every_kind() {
    std::mt19937_64 random(20240611);
    std::vector<double> values;
    // zero, the subnormals and their ends, the smallest normal values, the largest finite values
    add_with_neighbours(values, 0.0, 3);
    add_with_neighbours(values, DBL_MIN, 3);
    add_with_neighbours(values, DBL_MAX, 3);
    add_with_float_neighbours(values, 0.0f, 3);
    add_with_float_neighbours(values, FLT_MIN, 3);
    add_with_float_neighbours(values, FLT_MAX, 3);
    for (int i = 0; i < 10000; ++i) {
        values.push_back(double_of_bits(random() & 0x000f'ffff'ffff'ffffu));
        values.push_back(double_of_float_bits(static_cast<std::uint32_t>(random() & 0x007f'ffffu)));
    }
    // the values closest to each power of ten, and those just below and above
    for (int exponent = -325; exponent <= 309; ++exponent) {
        const std::string power = "1e" + std::to_string(exponent);
        add_with_neighbours(values, std::strtod(power.c_str(), nullptr), 2);
        add_with_float_neighbours(values, std::strtof(power.c_str(), nullptr), 2);
    }
    // integers, among them every tie between two shorter texts at some precision (125 at precision 2)
    for (int i = 0; i <= 100000; ++i) values.push_back(i);
    for (int i = 0; i < 20000; ++i) values.push_back(static_cast<double>(random() >> (random() % 64)));
    add_with_neighbours(values, 9007199254740992.0, 3);  // 2^53, where doubles stop holding every integer
    add_with_float_neighbours(values, 16777216.0f, 3);   // 2^24, the same for floats
    // short binary fractions, exact ties in decimal (0.125 at precision 2)
    for (int i = 0; i < 30000; ++i)
        values.push_back(
            std::ldexp(static_cast<double>(random() % 100000), -static_cast<int>(random() % 24)));
    // any bit pattern at all
    for (int i = 0; i < 150000; ++i) {
        values.push_back(double_of_bits(random()));
        values.push_back(double_of_float_bits(static_cast<std::uint32_t>(random())));
    }
    // not numbers and infinities, which go to the runtime
    values.push_back(std::numeric_limits<double>::quiet_NaN());
    values.push_back(std::numeric_limits<double>::infinity());
    const std::size_t positive = values.size();
    for (std::size_t i = 0; i < positive; ++i) values.push_back(-values[i]);
    return values;
}

std::vector<unsigned long> integers_of_every_kind() {
    std::mt19937_64 random(7);
    std::vector<unsigned long> values{0, ULONG_MAX, ULONG_MAX - 1, UINT_MAX, UINT_MAX + 1ul};
    for (unsigned long power = 1; power <= ULONG_MAX / 10; power *= 10)
        for (const unsigned long v : {power - 1, power, power + 1, power * 10 - 1}) values.push_back(v);
    for (int i = 0; i < 200000; ++i) values.push_back(random() >> (random() % 64));
    return values;
}

// A stream as Assimp's exporter sets up its own.
void set_up_as_the_exporter(std::ostream& stream, std::streamsize precision) {
    stream.imbue(std::locale("C"));
    stream.precision(precision);
}

// Writes all values, one a line, through `insert` on one stream set up as the exporter's, and returns
// the text and the stream's state at the end.
template <typename Value>
std::string written_in_one_stream(const std::vector<Value>& values, std::streamsize precision,
                                  const std::function<void(std::ostream&, Value)>& insert) {
    std::ostringstream stream;
    set_up_as_the_exporter(stream, precision);
    for (const Value value : values) {
        insert(stream, value);
        stream.put('\n');
    }
    return stream.str() + "state " + std::to_string(stream.rdstate());
}

// Writes each value through `insert` on a fresh stream that `set_up` prepared, and returns the texts,
// each with the stream's state and width after it.
template <typename Value>
std::string written_each_on_a_fresh_stream(const std::vector<Value>& values,
                                           const std::function<void(std::ostream&)>& set_up,
                                           const std::function<void(std::ostream&, Value)>& insert) {
    std::string text;
    for (const Value value : values) {
        std::ostringstream stream;
        set_up(stream);
        insert(stream, value);
        text += stream.str() + " " + std::to_string(stream.rdstate()) + " " + std::to_string(stream.width()) +
                "\n";
    }
    return text;
}

// The first line where the two texts differ, for the failure message.
std::string first_difference(const std::string& ours, const std::string& runtime) {
    std::istringstream our_lines(ours), runtime_lines(runtime);
    std::string our_line, runtime_line;
    for (int line = 1; std::getline(our_lines, our_line) && std::getline(runtime_lines, runtime_line); ++line)
        if (our_line != runtime_line)
            return "line " + std::to_string(line) + ": ours \"" + our_line + "\", the runtime's \"" +
                   runtime_line + "\"";
    return "different lengths";
}

template <typename Value>
void our_insert(std::ostream& stream, Value value) {
    stream << value;
}

template <typename Value>
void expect_same_text_in_the_exporters_stream(const std::vector<Value>& values, std::streamsize precision,
                                              insert_member<Value> runtime) {
    const std::string ours = written_in_one_stream<Value>(values, precision, our_insert<Value>);
    const std::string theirs = written_in_one_stream<Value>(
        values, precision, [runtime](std::ostream& stream, Value value) { runtime(stream, value); });
    EXPECT_TRUE(ours == theirs) << first_difference(ours, theirs);
}

template <typename Value>
void expect_same_text_and_state(const std::vector<Value>& values,
                                const std::function<void(std::ostream&)>& set_up,
                                insert_member<Value> runtime) {
    const std::string ours = written_each_on_a_fresh_stream<Value>(values, set_up, our_insert<Value>);
    const std::string theirs = written_each_on_a_fresh_stream<Value>(
        values, set_up, [runtime](std::ostream& stream, Value value) { runtime(stream, value); });
    EXPECT_TRUE(ours == theirs) << first_difference(ours, theirs);
}

// A locale that writes numbers in groups of three with a comma for the decimal point.
struct grouping_punctuation : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// A buffer that takes nothing, as a full device would.
struct refusing_buffer : std::streambuf {
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// A buffer whose device fails by throwing.
struct throwing_buffer : std::streambuf {
    int_type overflow(int_type) override { throw std::runtime_error("device failed"); }
};

}  // namespace

TEST(FastNumberText, TheProgramHandsTheLibraryItsOwnInserts) {
    ASSERT_NE(runtime_double, nullptr);
    ASSERT_NE(runtime_unsigned_long, nullptr);
    // otherwise the comparisons below would compare the runtime with itself
    EXPECT_NE(reinterpret_cast<void*>(&our_insert_double), reinterpret_cast<void*>(runtime_double));
    EXPECT_NE(reinterpret_cast<void*>(&our_insert_unsigned_long),
              reinterpret_cast<void*>(runtime_unsigned_long));
    // the converter exports them, so that the dynamic linker binds the library's calls to them
    scratch_folder work;
    const run_result symbols =
        run_program("/usr/bin/nm", {"-D", "--defined-only", GLTF2OBJ_BINARY}, work.path());
    EXPECT_NE(symbols.out.find(insert_double_symbol), std::string::npos);
    EXPECT_NE(symbols.out.find(insert_unsigned_long_symbol), std::string::npos);
}

TEST(FastNumberText, FloatingPointTextIsTheRuntimesAtEveryPrecision) {
    const std::vector<double> values = values_of_every_kind();
    for (std::streamsize precision = 0; precision <= 17; ++precision) {
        SCOPED_TRACE("precision " + std::to_string(precision));
        expect_same_text_in_the_exporters_stream(values, precision, runtime_double);
    }
}

TEST(FastNumberText, IntegerTextIsTheRuntimes) {
    expect_same_text_in_the_exporters_stream(integers_of_every_kind(), 9, runtime_unsigned_long);
}

namespace {

// The devices a stream of a case may be tied to or write into.
struct stream_devices {
    std::ostringstream tied;
    refusing_buffer refusing;
    throwing_buffer throwing;
};

struct stream_setting {
    const char* name;
    std::function<void(std::ostream&, stream_devices&)> set_up;
};

void PrintTo(const stream_setting& s, std::ostream* os) {
    *os << s.name;
}

using flags = std::ios_base;

const stream_setting stream_settings[] = {
    {"the exporter's stream", [](std::ostream& s, stream_devices&) { set_up_as_the_exporter(s, 9); }},
    {"default stream", [](std::ostream&, stream_devices&) {}},
    {"global locale", [](std::ostream& s, stream_devices&) { s.imbue(std::locale()); }},
    {"precision 18", [](std::ostream& s, stream_devices&) { s.precision(18); }},
    {"precision 40", [](std::ostream& s, stream_devices&) { s.precision(40); }},
    {"negative precision", [](std::ostream& s, stream_devices&) { s.precision(-1); }},
    {"showpos", [](std::ostream& s, stream_devices&) { s.setf(flags::showpos); }},
    {"showpoint", [](std::ostream& s, stream_devices&) { s.setf(flags::showpoint); }},
    {"uppercase", [](std::ostream& s, stream_devices&) { s.setf(flags::uppercase | flags::scientific); }},
    {"fixed", [](std::ostream& s, stream_devices&) { s.setf(flags::fixed, flags::floatfield); }},
    {"scientific", [](std::ostream& s, stream_devices&) { s.setf(flags::scientific, flags::floatfield); }},
    {"hexfloat",
     [](std::ostream& s, stream_devices&) { s.setf(flags::fixed | flags::scientific, flags::floatfield); }},
    {"hex with base",
     [](std::ostream& s, stream_devices&) {
         s.setf(flags::hex | flags::showbase, flags::basefield | flags::showbase);
     }},
    {"oct", [](std::ostream& s, stream_devices&) { s.setf(flags::oct, flags::basefield); }},
    {"no base", [](std::ostream& s, stream_devices&) { s.unsetf(flags::basefield); }},
    {"width, right", [](std::ostream& s, stream_devices&) { s.width(14), s.fill('*'); }},
    {"width, left",
     [](std::ostream& s, stream_devices&) { s.width(14), s.setf(flags::left, flags::adjustfield); }},
    {"width, internal",
     [](std::ostream& s, stream_devices&) { s.width(14), s.setf(flags::internal, flags::adjustfield); }},
    {"grouping locale",
     [](std::ostream& s, stream_devices&) {
         s.imbue(std::locale(std::locale::classic(), new grouping_punctuation));
     }},
    {"failed before", [](std::ostream& s, stream_devices&) { s.setstate(flags::failbit); }},
    {"tied", [](std::ostream& s, stream_devices& d) { s.tie(&d.tied); }},
    {"exception mask", [](std::ostream& s, stream_devices&) { s.exceptions(flags::failbit); }},
    {"unit buffered", [](std::ostream& s, stream_devices&) { s.setf(flags::unitbuf); }},
    {"full device", [](std::ostream& s, stream_devices& d) { s.rdbuf(&d.refusing); }},
    {"device that throws", [](std::ostream& s, stream_devices& d) { s.rdbuf(&d.throwing); }},
};

}  // namespace

class StreamThatIsNotPlain : public testing::TestWithParam<stream_setting> {};

TEST_P(StreamThatIsNotPlain, GetsTheRuntimesTextAndState) {
    const std::vector<double> doubles{0.0,   -0.0,    1.0,     -2.5,   1234567.891,   1e-7,
                                      1e300, DBL_MAX, DBL_MIN, 5e-324, HUGE_VAL,      -HUGE_VAL,
                                      NAN,   -NAN,    0.1f,    1e21,   123456789012.0};
    const std::vector<unsigned long> integers{0, 7, 1234567, ULONG_MAX};
    stream_devices devices;
    const auto set_up = [&](std::ostream& s) { GetParam().set_up(s, devices); };
    expect_same_text_and_state(doubles, set_up, runtime_double);
    expect_same_text_and_state(integers, set_up, runtime_unsigned_long);
}

INSTANTIATE_TEST_SUITE_P(FastNumberText, StreamThatIsNotPlain, testing::ValuesIn(stream_settings),
                         by_case_name());

TEST(FastNumberText, AFailingDeviceRaisesTheStreamsExceptionAsTheRuntimeDoes) {
    for (const insert_member<double> insert : {our_insert_double, runtime_double}) {
        refusing_buffer refusing;
        std::ostream stream(&refusing);
        stream.exceptions(std::ios_base::badbit);
        EXPECT_THROW(insert(stream, 1.5), std::ios_base::failure);
        EXPECT_TRUE(stream.bad());
    }
}
