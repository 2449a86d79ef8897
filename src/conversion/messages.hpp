#pragma once
// The result lines of a conversion. The Chinese texts are written as their GBK (code page 936) bytes,
// exactly as the program prints them; the readable text stands beside each.

#include <assimp/types.h>

namespace gltf2obj_messages {

inline constexpr char input_name_malformed[] =  // 读入文件格式有误
    "\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3";
inline constexpr char input_not_gltf[] =  // 读入文件不是.gltf格式
    "\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7.gltf\xB8\xF1\xCA\xBD";
inline constexpr char output_name_malformed[] =  // 写出文件格式有误
    "\xD0\xB4\xB3\xF6\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3";
inline constexpr char output_not_obj[] =  // 写出文件不是.obj格式
    "\xD0\xB4\xB3\xF6\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7.obj\xB8\xF1\xCA\xBD";
inline constexpr char import_failed[] =  // 文件读入失败
    "\xCE\xC4\xBC\xFE\xB6\xC1\xC8\xEB\xCA\xA7\xB0\xDC";
inline constexpr char export_succeeded[] =  // 文件写出成功
    "\xCE\xC4\xBC\xFE\xD0\xB4\xB3\xF6\xB3\xC9\xB9\xA6";
inline constexpr char export_failed[] =  // 写出函数失败
    "\xD0\xB4\xB3\xF6\xBA\xAF\xCA\xFD\xCA\xA7\xB0\xDC";
inline constexpr char export_out_of_memory[] =  // 写出失败：没有足够空间
    "\xD0\xB4\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xBA\xC3\xBB\xD3\xD0\xD7\xE3\xB9\xBB\xBF\xD5\xBC\xE4";
inline constexpr char export_enum_size_marker[] =  // 写出失败：4byte大小的枚举
    "\xD0\xB4\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xBA"
    "4byte\xB4\xF3\xD0\xA1\xB5\xC4\xC3\xB6\xBE\xD9";
inline constexpr char export_unexpected[] = "wtf??";

}  // namespace gltf2obj_messages

// The line that reports an export result code; every code, even one the library never returns, has one.
const char* export_result_line(aiReturn code);
