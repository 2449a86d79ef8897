// Answers libstdc++ writing every number inserted into a std::ostream through num_put and vsnprintf
// ("%.*g" for floating point), which is exact but makes number formatting about half of the work of
// Assimp's OBJ exporter.
//
// This program defines the two out-of-line members that `stream << float`, `stream << double`,
// `stream << unsigned int` and `stream << std::size_t` call, so that the dynamic linker binds the
// library's calls to them (as it binds its malloc calls to mimalloc). Each writes the plain case itself:
// a good stream with no exception mask, no tied stream, no field width, no flag that changes the text
// (showpos, showpoint, showbase, uppercase, fixed, scientific, oct, hex, unitbuf), the classic locale, a
// finite value and a precision of 0 to 17. std::to_chars with chars_format::general and a precision is
// defined to give exactly printf's "%.*g" characters, and for an integer the decimal digits, which are
// what num_put writes in that case. Every other case goes to the runtime's own member, found with
// dlvsym(RTLD_NEXT), so its behaviour is unchanged.
//
// Linked with a static C++ runtime (GLTF2OBJ_STATIC_RUNTIME: Windows), the linker binds the calls instead:
// `--wrap` sends them to __wrap_ and the runtime's own member is __real_. There `unsigned long` has 32
// bits and std::size_t is `unsigned long long`, whose member is taken over as well.
#include <cxxabi.h>
#ifndef GLTF2OBJ_STATIC_RUNTIME
#include <dlfcn.h>
#endif

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <ostream>

#ifdef GLTF2OBJ_COUNT_INTERPOSED_CALLS
#include "library_overrides/interposed_call_counts.hpp"
std::size_t numbers_written_here = 0;
#endif

namespace {

void count_number_written_here() {
#ifdef GLTF2OBJ_COUNT_INTERPOSED_CALLS
    ++numbers_written_here;
#endif
}

constexpr std::streamsize largest_plain_precision = 17;

template <typename Value>
using insert_member = std::ostream& (*)(std::ostream&, Value);

#ifndef GLTF2OBJ_STATIC_RUNTIME
constexpr char insert_double_symbol[] = "_ZNSo9_M_insertIdEERSoT_";
constexpr char insert_unsigned_long_symbol[] = "_ZNSo9_M_insertImEERSoT_";
constexpr char runtime_symbol_version[] = "GLIBCXX_3.4.9";

// The runtime's own member of that name, which this program's definition hides.
template <typename Value>
insert_member<Value> runtime_insert(const char* symbol) {
    void* found = dlvsym(RTLD_NEXT, symbol, runtime_symbol_version);
    if (found == nullptr) found = dlsym(RTLD_NEXT, symbol);
    if (found == nullptr) std::abort();  // a C++ runtime without it could not have linked this program
    return reinterpret_cast<insert_member<Value>>(found);
}
#endif

// Flags that leave the text of a number alone when the width is 0.
constexpr std::ios_base::fmtflags neutral_flags =
    std::ios_base::skipws | std::ios_base::dec | std::ios_base::boolalpha | std::ios_base::adjustfield;

bool is_plain_stream(const std::ostream& stream) {
    static const std::locale& classic = std::locale::classic();
    return stream.rdstate() == std::ios_base::goodbit && stream.exceptions() == std::ios_base::goodbit &&
           stream.tie() == nullptr && stream.width() == 0 && (stream.flags() & ~neutral_flags) == 0 &&
           stream._M_getloc() == classic;
}

// Writes the characters as num_put does: a short write or an exception from the buffer sets badbit.
std::ostream& put_characters(std::ostream& stream, const char* first, const char* last) {
    const std::streamsize size = last - first;
    try {
        if (stream.rdbuf()->sputn(first, size) != size) stream.setstate(std::ios_base::badbit);
    } catch (abi::__forced_unwind&) {
        stream.setstate(std::ios_base::badbit);
        throw;
    } catch (...) {
        stream.setstate(std::ios_base::badbit);
    }
    return stream;
}

// The plain cases, written here; false when the runtime's member must write the value.
bool insert_plain_double(std::ostream& stream, double value) {
    const std::streamsize precision = stream.precision();
    if (!is_plain_stream(stream) || !std::isfinite(value) || precision < 0 ||
        precision > largest_plain_precision)
        return false;
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::general,
                                            static_cast<int>(precision));
    if (error != std::errc()) return false;
    count_number_written_here();
    put_characters(stream, text, end);
    return true;
}

template <typename Unsigned>
bool insert_plain_unsigned(std::ostream& stream, Unsigned value) {
    if (!is_plain_stream(stream)) return false;
    char text[24];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc()) return false;
    count_number_written_here();
    put_characters(stream, text, end);
    return true;
}

}  // namespace

#ifdef GLTF2OBJ_STATIC_RUNTIME
extern "C" {
std::ostream& __real__ZNSo9_M_insertIdEERSoT_(std::ostream& stream, double value);
std::ostream& __real__ZNSo9_M_insertImEERSoT_(std::ostream& stream, unsigned long value);
std::ostream& __real__ZNSo9_M_insertIyEERSoT_(std::ostream& stream, unsigned long long value);

std::ostream& __wrap__ZNSo9_M_insertIdEERSoT_(std::ostream& stream, double value) {
    if (insert_plain_double(stream, value)) return stream;
    return __real__ZNSo9_M_insertIdEERSoT_(stream, value);
}

std::ostream& __wrap__ZNSo9_M_insertImEERSoT_(std::ostream& stream, unsigned long value) {
    if (insert_plain_unsigned(stream, value)) return stream;
    return __real__ZNSo9_M_insertImEERSoT_(stream, value);
}

std::ostream& __wrap__ZNSo9_M_insertIyEERSoT_(std::ostream& stream, unsigned long long value) {
    if (insert_plain_unsigned(stream, value)) return stream;
    return __real__ZNSo9_M_insertIyEERSoT_(stream, value);
}
}  // extern "C"
#else
std::ostream& insert_double(std::ostream& stream, double value) __asm__("_ZNSo9_M_insertIdEERSoT_");
std::ostream& insert_unsigned_long(std::ostream& stream,
                                   unsigned long value) __asm__("_ZNSo9_M_insertImEERSoT_");

__attribute__((visibility("default"))) std::ostream& insert_double(std::ostream& stream, double value) {
    if (insert_plain_double(stream, value)) return stream;
    static const insert_member<double> runtime = runtime_insert<double>(insert_double_symbol);
    return runtime(stream, value);
}

__attribute__((visibility("default"))) std::ostream& insert_unsigned_long(std::ostream& stream,
                                                                          unsigned long value) {
    if (insert_plain_unsigned(stream, value)) return stream;
    static const insert_member<unsigned long> runtime =
        runtime_insert<unsigned long>(insert_unsigned_long_symbol);
    return runtime(stream, value);
}
#endif
