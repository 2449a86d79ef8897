# The converter's result lines as the shell tests compare them: the GBK (code page 936) bytes the program
# writes, without the line's end, the readable text beside each. src/conversion/messages.hpp holds the same
# bytes under the same names; messages_test checks that the two agree.
input_name_malformed=$'\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3'                     # 读入文件格式有误
input_not_gltf=$'\xB6\xC1\xC8\xEB\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7.gltf\xB8\xF1\xCA\xBD'                       # 读入文件不是.gltf格式
output_name_malformed=$'\xD0\xB4\xB3\xF6\xCE\xC4\xBC\xFE\xB8\xF1\xCA\xBD\xD3\xD0\xCE\xF3'                    # 写出文件格式有误
output_not_obj=$'\xD0\xB4\xB3\xF6\xCE\xC4\xBC\xFE\xB2\xBB\xCA\xC7.obj\xB8\xF1\xCA\xBD'                        # 写出文件不是.obj格式
import_failed=$'\xCE\xC4\xBC\xFE\xB6\xC1\xC8\xEB\xCA\xA7\xB0\xDC'                                            # 文件读入失败
export_succeeded=$'\xCE\xC4\xBC\xFE\xD0\xB4\xB3\xF6\xB3\xC9\xB9\xA6'                                         # 文件写出成功
export_failed=$'\xD0\xB4\xB3\xF6\xBA\xAF\xCA\xFD\xCA\xA7\xB0\xDC'                                            # 写出函数失败
export_out_of_memory=$'\xD0\xB4\xB3\xF6\xCA\xA7\xB0\xDC\xA3\xBA\xC3\xBB\xD3\xD0\xD7\xE3\xB9\xBB\xBF\xD5\xBC\xE4'  # 写出失败：没有足够空间

# utf8_text GBK_LINE: the line as UTF-8 text, as the batch's report and a UTF-8 terminal show it.
utf8_text() {
    printf '%s' "$1" | iconv -f GBK -t UTF-8
}

# The same lines as UTF-8 text, as NAME_text (export_succeeded_text, ...).
for result_line in input_name_malformed input_not_gltf output_name_malformed output_not_obj import_failed \
    export_succeeded export_failed export_out_of_memory; do
    printf -v "${result_line}_text" '%s' "$(utf8_text "${!result_line}")"
done
unset result_line
