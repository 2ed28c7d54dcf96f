#pragma once
// Raw deflate for large answers on their way into the page.
#include <string>
#include <string_view>

namespace fw::gtk {

// One piece of a raw deflate stream, compressed on its own. Every piece but
// the last ends on a byte boundary without a final block, so pieces made at
// once on several threads, joined in order, are one valid stream.
std::string deflate_piece(std::string_view piece, bool last);

}  // namespace fw::gtk
