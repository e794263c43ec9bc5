# Containers and codecs other than WAV and AIFF come from Debian's FFmpeg libraries
# (5.1): reading camera and media files, and remuxing them with stream copy to write
# their timecode. Only the engine's media/ folder includes their headers.
pkg_check_modules (FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
