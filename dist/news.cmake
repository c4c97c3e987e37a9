# Makes the Debian changelog and the AppStream metadata's releases from NEWS.md, the one place
# where the program's history is written.
#
#   cmake -DNEWS=NEWS.md -DVERSION=1.0.0 -DMAINTAINER="NAME <EMAIL>" \
#         -DMETAINFO_IN=dist/ID.metainfo.xml.in -DCHANGELOG=OUT -DMETAINFO=OUT -P news.cmake
#
# NEWS.md, newest release first:
#
#   ## Unreleased                  above the newest release: changes not yet released, left out
#   ## VERSION (YYYY-MM-DD)        a release (at noon UTC; "(YYYY-MM-DD HH:MM UTC)" for
#                                  another time, as for two releases of one day)
#   A paragraph                    what the release is, in a sentence or two
#   ### Heading                    a group of changes
#   - A change, its lines          one change; its further lines indented by two spaces
#     indented by two spaces
#
# Anything before the first release (the title, a foreword) is for the reader only. Backticks
# are dropped. The newest release must be VERSION, the version being built.
#
# The changelog gets one entry a release: the paragraph and every change as "  * ", a group as
# "  * Heading:" with its changes as "    - ", wrapped at 78 columns, and the trailer with the
# release's date and time. The metadata gets one <release> a release, its description the
# paragraph, each group a <p> with a <ul> of its changes; @FUELSIM_RELEASES@ in METAINFO_IN
# stands for them. The text is handled as plain strings throughout (never as CMake lists), so
# that a semicolon or a bracket in NEWS.md is just a character.
cmake_minimum_required(VERSION 3.25)

foreach(var NEWS VERSION MAINTAINER METAINFO_IN CHANGELOG METAINFO)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "news.cmake: -D${var}=... is missing")
  endif()
endforeach()

# wrap(OUT TEXT FIRST REST): TEXT broken after blanks into lines of at most 78 columns, the
# first starting with FIRST, the others with REST; a word longer than a line stands alone.
function(wrap out text first rest)
  set(width 78)
  set(result "")
  set(lead "${first}")
  while(TRUE)
    string(LENGTH "${lead}" lead_length)
    string(LENGTH "${text}" length)
    math(EXPR room "${width} - ${lead_length}")
    if(length LESS_EQUAL room)
      string(APPEND result "${lead}${text}\n")
      break()
    endif()
    math(EXPR probe "${room} + 1")
    string(SUBSTRING "${text}" 0 ${probe} head)
    string(FIND "${head}" " " cut REVERSE)
    if(cut LESS_EQUAL 0)
      string(FIND "${text}" " " cut)
      if(cut LESS 0)
        string(APPEND result "${lead}${text}\n")
        break()
      endif()
    endif()
    string(SUBSTRING "${text}" 0 ${cut} line)
    math(EXPR after "${cut} + 1")
    string(SUBSTRING "${text}" ${after} -1 text)
    string(APPEND result "${lead}${line}\n")
    set(lead "${rest}")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# rfc2822(OUT YEAR MONTH DAY HH:MM): "Wed, 23 Dec 2026 12:00:00 +0000".
function(rfc2822 out year month day time)
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  math(EXPR y "${year}")
  if(m LESS 1 OR m GREATER 12 OR d LESS 1 OR d GREATER 31)
    message(FATAL_ERROR "news.cmake: no such date ${year}-${month}-${day}")
  endif()
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  list(GET months ${i} month_name)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR weekday "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${offset} + ${d}) % 7")
  list(GET days ${weekday} day_name)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${out} "${day_name}, ${d} ${month_name} ${y} ${time}:00 +0000" PARENT_SCOPE)
endfunction()

file(READ "${NEWS}" news)
string(REPLACE "\r" "" news "${news}")
string(APPEND news "\n")

set(changelog "")
set(releases "")
set(release "")        # the version of the release being read, empty before the first
set(release_date "")
set(newest "")
set(unreleased FALSE)  # within the "## Unreleased" section above the newest release
set(group "")          # the heading of the group being read
set(kind "")           # what `text` holds: "para", "item" or nothing
set(text "")

# Writes out what `text` holds.
macro(flush_text)
  if(NOT kind STREQUAL "")
    string(REPLACE "`" "" plain "${text}")
    xml_escape(escaped "${plain}")
    if(kind STREQUAL "para" OR group STREQUAL "")
      wrap(wrapped "${plain}" "  * " "    ")
      string(APPEND releases "        <p>${escaped}</p>\n")
    else()
      wrap(wrapped "${plain}" "    - " "      ")
      string(APPEND releases "          <li>${escaped}</li>\n")
    endif()
    string(APPEND changelog "${wrapped}")
  endif()
  set(kind "")
  set(text "")
endmacro()

macro(close_group)
  flush_text()
  if(NOT group STREQUAL "")
    string(APPEND releases "        </ul>\n")
  endif()
  set(group "")
endmacro()

macro(close_release)
  close_group()
  if(NOT release STREQUAL "")
    string(APPEND changelog "\n -- ${MAINTAINER}  ${release_date}\n\n")
    string(APPEND releases "      </description>\n    </release>\n")
  endif()
endmacro()

set(line_number 0)
while(NOT news STREQUAL "")
  string(FIND "${news}" "\n" end)
  string(SUBSTRING "${news}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(SUBSTRING "${news}" ${next} -1 news)
  math(EXPR line_number "${line_number} + 1")

  if(line STREQUAL "## Unreleased" AND newest STREQUAL "")
    # What the next release will change, above the newest: in no changelog until it is numbered.
    set(unreleased TRUE)
  elseif(line MATCHES "^## ")
    set(unreleased FALSE)
    if(NOT line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])( ([01][0-9]|2[0-3]):([0-5][0-9]) UTC)?\\)$")
      message(FATAL_ERROR "${NEWS}:${line_number}: a release is \"## VERSION (YYYY-MM-DD)\" or \"## VERSION (YYYY-MM-DD HH:MM UTC)\": ${line}")
    endif()
    close_release()
    set(release "${CMAKE_MATCH_1}")
    set(iso "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
    set(time "12:00")
    if(NOT CMAKE_MATCH_5 STREQUAL "")
      set(time "${CMAKE_MATCH_6}:${CMAKE_MATCH_7}")
    endif()
    rfc2822(release_date ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${time})
    if(newest STREQUAL "")
      set(newest "${release}")
    endif()
    string(APPEND changelog "fuelsim (${release}) unstable; urgency=medium\n\n")
    string(APPEND releases "    <release version=\"${release}\" date=\"${iso}\">\n      <description>\n")
  elseif(unreleased)
  elseif(release STREQUAL "")
    # The title and the foreword.
  elseif(line MATCHES "^### (.+)$")
    close_group()
    set(group "${CMAKE_MATCH_1}")
    string(REPLACE "`" "" plain "${group}")
    xml_escape(escaped "${plain}")
    wrap(wrapped "${plain}:" "  * " "    ")
    string(APPEND changelog "${wrapped}")
    string(APPEND releases "        <p>${escaped}:</p>\n        <ul>\n")
  elseif(line MATCHES "^- (.+)$")
    flush_text()
    set(kind "item")
    set(text "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  +([^ ].*)$" AND kind STREQUAL "item")
    string(APPEND text " ${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    flush_text()
  elseif(line MATCHES "^[^ #-]" AND group STREQUAL "" AND NOT kind STREQUAL "item")
    if(kind STREQUAL "para")
      string(APPEND text " ${line}")
    else()
      set(kind "para")
      set(text "${line}")
    endif()
  else()
    message(FATAL_ERROR "${NEWS}:${line_number}: not a change, a heading or a release's paragraph: ${line}")
  endif()
endwhile()
close_release()

if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${NEWS}: the newest release is '${newest}', not ${VERSION}, the version being built")
endif()

string(REGEX REPLACE "\n\n$" "\n" changelog "${changelog}")
file(READ "${METAINFO_IN}" metainfo)
string(FIND "${metainfo}" "@FUELSIM_RELEASES@" at)
if(at LESS 0)
  message(FATAL_ERROR "${METAINFO_IN} has no @FUELSIM_RELEASES@")
endif()
string(REPLACE "@FUELSIM_RELEASES@\n" "${releases}" metainfo "${metainfo}")

file(WRITE "${CHANGELOG}" "${changelog}")
file(WRITE "${METAINFO}" "${metainfo}")
