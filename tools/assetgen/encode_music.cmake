# Encodes the generated music to MP3 with Debian's lame; run by the build as
#   cmake -DWAV=in.wav -DMP3=out.mp3 -P encode_music.cmake
# The encoder is looked up here rather than at configure time, so installing
# it later is enough to make the next build succeed.
find_program(LAME_EXECUTABLE lame)
if(NOT LAME_EXECUTABLE)
  message(FATAL_ERROR "Der MP3-Encoder lame fehlt; bitte das Debian-Paket lame installieren (tools/deps.sh).")
endif()
# Variable bit rate around 130 kbit/s; lame records its encoder delay and
# padding in the file, so players that honour them loop without a gap.
execute_process(
  COMMAND "${LAME_EXECUTABLE}" --quiet -V 5 "${WAV}" "${MP3}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${MP3}")
  message(FATAL_ERROR "lame konnte ${WAV} nicht nach ${MP3} umwandeln (${result}).")
endif()
