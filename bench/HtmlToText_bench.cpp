// The plain-text rendering's speed on a newsletter-like document, and on inputs
// built to make a careless reading of its rules slow down (each against the same
// size of ordinary HTML: "x_ordinary" is the time relative to that).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/linux/host/ThreadPump.h"
#include "transform/modGeneral.h"

namespace {

using korvel::modGeneral::HtmlToText;

// Times HtmlToText on HTML built in memory, so no file access enters the figures. Words feeds
// Newsletter with repeatable filler, and Repeated pads the inputs of Adversarial to size. One
// benchmark measures throughput on a newsletter; the other runs one adversarial input per argument
// and divides its mean time by what SecondsFor found for a newsletter of about the same size. The
// cases in Adversarial, the order of kAdversarialNames and the registered range must stay in step.
constexpr std::size_t kNewsletterBytes = 20u << 20;
constexpr std::size_t kAdversarialBytes = 10u << 20;

// A word source with a fixed seed: every new instance gives the same sequence, so runs stay
// comparable.
class Words {
 public:
  std::string Next() {
    static const char* const kWords[] = {
        "the",     "offer",  "our",     "customers", "new",      "season", "caf&eacute;",
        "members", "&amp;",  "events",  "weekly",    "discount", "read",   "more",
        "summer",  "guide",  "&nbsp;",  "free",      "delivery", "&copy;", "update"};
    // A linear congruential step that relies on unsigned wrap at 2^64. Its low bits repeat with
    // short periods, so the pick uses the top 31 bits, modulo the 21 words.
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return kWords[(state_ >> 33) % (sizeof kWords / sizeof kWords[0])];
  }
  std::string Sentence(int words) {
    std::string text;
    for (int i = 0; i < words; ++i) text += (i ? " " : "") + Next();
    return text;
  }

 private:
  std::uint64_t state_ = 42;
};

// Layout tables, headings, paragraphs with links, lists, images, comments and
// the indentation an HTML mail generator writes.
std::string Newsletter(std::size_t bytes) {
  Words words;
  std::string html =
      "<html>\n<head>\n<title>Weekly News</title>\n<style>p { margin: 0 }</style>\n</head>\n"
      "<body bgcolor=\"#ffffff\">\n";
  // The size is tested before each story, so the last one is finished whole and the result runs a
  // little past `bytes`.
  for (int story = 0; html.size() < bytes; ++story) {
    html += "<!-- story " + std::to_string(story) + " -->\n";
    html += "<table width=\"600\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n";
    html += "  <tr>\n    <td class=\"head\"><h2>" + words.Sentence(5) + "</h2></td>\n  </tr>\n";
    html += "  <tr>\n    <td><img src=\"https://example.com/i/" + std::to_string(story) +
            ".png\" alt=\"picture\" width=\"120\"></td>\n    <td>\n";
    html += "      <p>" + words.Sentence(40) + " <a href=\"https://example.com/s/" +
            std::to_string(story) + "\">" + words.Sentence(3) + "</a>.</p>\n";
    html += "      <p>" + words.Sentence(25) + "<br>\n      " + words.Sentence(12) + "</p>\n";
    html += "    </td>\n  </tr>\n";
    html += "  <tr><td>Price</td><td>&euro; 12,50 &ndash; now 9&#8364;</td></tr>\n</table>\n";
    html += "<ul>\n  <li>" + words.Sentence(6) + "</li>\n  <li>" + words.Sentence(8) +
            "</li>\n</ul>\n";
    html += "<p><span style=\"font-size: 11px; color: #666666\">" + words.Sentence(10) +
            "</span></p>\n";
  }
  return html + "</body>\n</html>\n";
}

// The tail counts in the size test, so the result is never shorter than `bytes` and, unless head
// and tail alone exceed that, passes it by less than one piece. An empty piece would loop forever.
std::string Repeated(const std::string& head, const std::string& piece, const std::string& tail,
                     std::size_t bytes) {
  std::string text = head;
  while (text.size() + tail.size() < bytes) text += piece;
  return text + tail;
}

std::string Adversarial(int kind) {
  switch (kind) {
    case 0:  // rows whose cells never close, ended once at the very end
      return Repeated("<body><table>", "<tr><td>cell text ", "</td></tr></table></body>",
                      kAdversarialBytes);
    case 1:  // lists opened inside each other and never closed
      // Each 27-byte piece opens two lists, so 10 MiB leaves about 777,000 of them open.
      return Repeated("<body>", "<ul><li>item <ol><li>entry ", "</body>", kAdversarialBytes);
    case 2:  // a comment that never ends, full of near-endings
      // The empty tail matters: the input stops while still inside the comment.
      return Repeated("<body>text <!-- ", "note -- > - > <b> &amp; ", "", kAdversarialBytes);
    case 3:  // long runs of white space after tags
      // One piece is 4,010 bytes, 4,002 of them a single run of white space, which makes about
      // 2,600 such runs.
      return Repeated("<body>", "<i>" + std::string(2000, ' ') + "\r\n" + std::string(2000, '\t') +
                                    "w</i>",
                      "</body>", kAdversarialBytes);
    default:  // ampersands without a semicolon in reach
      return Repeated("<body>", "AT&T &&&& &x &yz & ", "</body>", kAdversarialBytes);
  }
}

const char* const kAdversarialNames[] = {"unclosed_cells", "unclosed_lists", "endless_comment",
                                         "space_after_tags", "ampersands"};

// Takes the fastest of three runs, as other load on the machine can only lengthen a run.
double SecondsFor(const std::string& html) {
  korvel::ThreadPump pump;
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(HtmlToText(html, pump));
    best = std::min(best,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void BM_HtmlToText_Newsletter(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count; the document is then built once.
  static const std::string html = Newsletter(kNewsletterBytes);
  korvel::ThreadPump pump;
  std::size_t output = 0;
  for (auto _ : state) {
    const std::string text = HtmlToText(html, pump);
    output = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  state.counters["output_bytes"] = static_cast<double>(output);
}
BENCHMARK(BM_HtmlToText_Newsletter)->Unit(benchmark::kMillisecond);

void BM_HtmlToText_Adversarial(benchmark::State& state) {
  // Measured once, on the first call, and shared by all five inputs as their common yardstick.
  static const double ordinary_seconds = SecondsFor(Newsletter(kAdversarialBytes));
  const std::string html = Adversarial(static_cast<int>(state.range(0)));
  state.SetLabel(kAdversarialNames[state.range(0)]);
  korvel::ThreadPump pump;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // The same expression as in SecondsFor, so both figures include freeing the returned text.
    benchmark::DoNotOptimize(HtmlToText(html, pump));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
  // Mean seconds per iteration over the ordinary seconds: 0.6 s in 3 iterations against 0.1 s
  // gives 2.0.
  state.counters["x_ordinary"] =
      total / static_cast<double>(state.iterations()) / ordinary_seconds;
}
// DenseRange includes both ends, so this runs cases 0 to 4.
BENCHMARK(BM_HtmlToText_Adversarial)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
