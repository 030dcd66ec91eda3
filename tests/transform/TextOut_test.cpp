/*
 * Checks that text written to a TextOut reaches the writer callback whole and in order, in pieces
 * of at least kPieceSize except the last, and without the one empty line it may open with.
 * Collected keeps the pieces it is handed, and Joined puts them together again for comparison with
 * what was written. The tests write, call HandOutIfFull between writes and end with Finish, which
 * hands out the rest.
 */
#include "transform/TextOut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::modGeneral {
namespace {

constexpr std::size_t kPiece = TextOut::kPieceSize;

class Collected {
 public:
  // The lambda holds this object's address, so a copied Collected would still fill the pieces of
  // the one it was copied from.
  std::function<void(std::string_view)> writer = [this](std::string_view piece) {
    pieces.emplace_back(piece);
  };
  std::vector<std::string> pieces;

  std::string Joined() const {
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    return joined;
  }
};

// Text of `size` bytes that shows where each byte came from.
std::string Pattern(std::size_t size, char first = 'a') {
  std::string text(size, ' ');
  // From 'a' the letters run to 'w' and begin again after 23 bytes, so a lost or doubled byte
  // shifts what follows it.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(first + i % 23);
  return text;
}

// Writes `chunks` through every way in (Put of text, Put of a byte, Room and
// Commit), asking for pieces to go out after each, as the conversion does.
void WriteAll(TextOut& out, const std::vector<std::string>& chunks) {
  int way = 0;
  for (const std::string& chunk : chunks) {
    // Chunk 0 goes in as text, chunk 1 byte by byte, chunk 2 through Room, and chunk 3 as text
    // again.
    switch (way++ % 3) {
      case 0:
        out.Put(chunk);
        break;
      case 1:
        for (const char c : chunk) out.Put(c);
        break;
      default: {
        // Room for more than is written, as the word loop asks for.
        char* room = out.Room(3 * chunk.size());
        std::memcpy(room, chunk.data(), chunk.size());
        // Commit takes the end of what was written, so the unused two thirds of the room stay out
        // of the text.
        out.Commit(room + chunk.size());
      }
    }
    out.HandOutIfFull();
  }
  out.Finish();
}

TEST(TextOutTest, PiecesJoinToWhatWasWritten) {
  struct Case {
    const char* name;
    std::size_t document_size;
    std::vector<std::size_t> chunk_sizes;
  };
  const std::vector<Case> cases = {
      {"a short text in a buffer its own size", 100, {10, 20, 30}},
      {"a short document whose text outgrows its buffer", 10, {50, 100, 1000, 7}},
      {"a long text in pieces", 10 * kPiece, {kPiece / 3, kPiece / 3, kPiece / 3, kPiece, 17}},
      {"a chunk larger than two pieces at once", 10 * kPiece, {100, 3 * kPiece, 100, 5}},
      {"many small chunks across several pieces", 4 * kPiece, std::vector<std::size_t>(3000, 1000)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> chunks;
    std::string whole;
    for (std::size_t size : c.chunk_sizes) {
      // The size is read before the push: chunks start at 'a' to 'e' in turn, so swapped
      // neighbours show.
      chunks.push_back(Pattern(size, static_cast<char>('a' + chunks.size() % 5)));
      whole += chunks.back();
    }
    Collected collected;
    TextOut out(collected.writer, c.document_size);
    WriteAll(out, chunks);
    EXPECT_EQ(collected.Joined(), whole) << c.name;
    // The last piece may be short and is left out; i + 1 also keeps an empty list from wrapping
    // around.
    for (std::size_t i = 0; i + 1 < collected.pieces.size(); ++i) {
      EXPECT_GE(collected.pieces[i].size(), kPiece) << c.name << ": piece " << i;
    }
  }
}

TEST(TextOutTest, NothingGoesOutBeforeAPieceIsFull) {
  Collected collected;
  TextOut out(collected.writer, 4 * kPiece);
  // One byte short of a piece stays in; the 'x' below makes it exactly kPiece, which is enough.
  out.Put(Pattern(kPiece - 1));
  out.HandOutIfFull();
  EXPECT_TRUE(collected.pieces.empty());
  out.Put('x');
  out.HandOutIfFull();
  ASSERT_EQ(collected.pieces.size(), 1u);
  EXPECT_EQ(collected.pieces[0], Pattern(kPiece - 1) + "x");
  out.Finish();
  EXPECT_EQ(collected.pieces.size(), 1u) << "an empty rest hands out no piece";
}

TEST(TextOutTest, OnlyTheTextsOpeningEmptyLineIsDropped) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::string text;
  };
  const std::string long_text = Pattern(kPiece);
  const std::vector<Case> cases = {
      {"an opening empty line", {"\r\n\r\nText"}, "Text"},
      {"only the first of two", {"\r\n\r\n\r\n\r\nText"}, "\r\n\r\nText"},
      {"a single line break stays", {"\r\nText"}, "\r\nText"},
      {"an empty line later stays", {"Text\r\n\r\nmore"}, "Text\r\n\r\nmore"},
      {"an opening empty line alone leaves nothing", {"\r\n\r\n"}, ""},
      {"a later piece's opening empty line stays",
       {long_text, "\r\n\r\nText"},
       long_text + "\r\n\r\nText"},
      {"the opening empty line of a long text", {"\r\n\r\n", long_text}, long_text},
  };
  for (const Case& c : cases) {
    Collected collected;
    TextOut out(collected.writer, 8 * kPiece);
    for (const std::string& chunk : c.chunks) {
      // A chunk of exactly kPiece goes out here, so the next chunk's line breaks open a later
      // piece.
      out.Put(chunk);
      out.HandOutIfFull();
    }
    out.Finish();
    EXPECT_EQ(collected.Joined(), c.text) << c.name;
    for (const std::string& piece : collected.pieces) EXPECT_FALSE(piece.empty()) << c.name;
  }
}

}  // namespace
}  // namespace korvel::modGeneral
