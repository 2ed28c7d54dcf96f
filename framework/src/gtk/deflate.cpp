#include "deflate.hpp"

#include <gio/gio.h>

#include <stdexcept>

#include "gref.hpp"

namespace fw::gtk {

std::string deflate_piece(std::string_view piece, bool last) {
  // The fastest level: the answer crosses into the page at a fixed cost per
  // 8 KiB, which dwarfs what a better ratio would save.
  auto z = GRef<GZlibCompressor>::adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_RAW, 1));
  auto flags = last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_FLUSH;
  std::string out(piece.size() / 4 + 4096, '\0');
  std::size_t in = 0, made = 0;
  for (;;) {
    if (out.size() - made < 4096) out.resize(out.size() * 2);
    gsize read = 0, written = 0;
    GError* err = nullptr;
    std::size_t room = out.size() - made;
    GConverterResult r = g_converter_convert(G_CONVERTER(z.get()), piece.data() + in, piece.size() - in,
                                             out.data() + made, room, flags, &read, &written, &err);
    if (r == G_CONVERTER_ERROR) {
      bool no_space = g_error_matches(err, G_IO_ERROR, G_IO_ERROR_NO_SPACE);
      std::string msg = err ? err->message : "deflate failed";
      if (err) g_error_free(err);
      if (!no_space) throw std::runtime_error(msg);
      // Nothing left to flush: the last call filled the output exactly.
      if (!last && in == piece.size()) break;
      out.resize(out.size() * 2);
      continue;
    }
    in += read;
    made += written;
    if (r == G_CONVERTER_FINISHED) break;
    // A flush is complete once all input is taken and the output had room to spare.
    if (!last && in == piece.size() && written < room) break;
  }
  out.resize(made);
  return out;
}

}  // namespace fw::gtk
