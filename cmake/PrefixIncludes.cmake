# Copies header IN to OUT with every include of a project header ("net/SocketHelper.h", LAYERS
# being the project's folder names joined by |) written as <lantern/net/SocketHelper.h>.
file(READ ${IN} text)
string(REGEX REPLACE "#([ \t]*)include[ \t]*\"((${LAYERS})/[^\"]+)\"" "#\\1include <lantern/\\2>"
  text "${text}")
file(WRITE ${OUT} "${text}")
