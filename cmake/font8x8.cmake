# Turns the PC console font (PSF1, gzip-compressed) into a C++ source with its 256 glyphs of
# 8 x 8 pixels. Run with -DPSF=<font.psf.gz> -DOUT=<generated .cpp>.
find_program(GZIP gzip REQUIRED)
set(raw ${OUT}.psf)
execute_process(COMMAND ${GZIP} -dc ${PSF} OUTPUT_FILE ${raw} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot decompress ${PSF}")
endif()
file(READ ${raw} hex HEX)
file(REMOVE ${raw})
string(LENGTH "${hex}" hex_length)
string(SUBSTRING "${hex}" 0 8 header)
# PSF1 header: magic 36 04, mode, glyph height 8; the glyphs follow at 8 bytes each.
if(hex_length LESS 4104 OR NOT header MATCHES "^3604..08$")
  message(FATAL_ERROR "${PSF} is not an 8 x 8 PSF1 font")
endif()
string(SUBSTRING "${hex}" 8 4096 glyphs)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," glyphs "${glyphs}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" glyphs "${glyphs}")
file(WRITE ${OUT} "// Generated at build time from ${PSF}.\n#include \"platform/machine/text.h\"\n\n"
  "namespace platform::text {\n\nconst unsigned char font8x8_glyphs[256 * 8] = {\n${glyphs}};\n\n}\n")
