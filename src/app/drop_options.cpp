/*
 * Splits the arguments after the program name into leading "--" options and the positional
 * parameters that follow. One pass consumes options until a bare "--" or the first argument that
 * is no option; its index then cuts off the parameters. Values are checked as they are met, and
 * combinations of options only after the loop.
 */
#include "app/drop_options.h"

#include <charconv>
#include <string_view>

namespace zk {

namespace {

// 35791394 * 60 = 2147483640, just under INT32_MAX (2147483647); one minute more would overflow.
constexpr int32_t kMaxMinutes = 35791394;  // so that the seconds fit 32 bits

bool IsOption(std::string_view a) {
  return a.size() > 2 && a.substr(0, 2) == "--";
}

// from_chars stops at the first character that is no digit, so "12x" is refused because end falls
// short of the text's end. It takes a minus sign, hence the test for v < 0. out is untouched on
// failure.
bool ParseCount(std::string_view s, int32_t hi, int32_t& out) {
  int32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < 0 || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseDropOptions(const std::vector<std::string>& args, DropOptions& out, std::string& error) {
  out = DropOptions{};
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (!IsOption(a)) break;
    std::string_view name = a;
    std::string value;
    bool inlineValue = false;
    if (std::size_t eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = std::string(a.substr(eq + 1));
      inlineValue = true;
    }
    if (name != "--dropfile" && name != "--config" && name != "--line" && name != "--minutes" &&
        name != "--seconds") {
      error = "unknown option \"" + std::string(name) +
              "\" (--dropfile, --config, --line, --minutes, --seconds; alone: --help, --version)";
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        error = std::string(name) + " needs a value";
        return false;
      }
      // The next argument is taken whatever it looks like, even if it begins with "--".
      value = args[++i];
    }
    if (value.empty()) {
      error = std::string(name) + " needs a value";
      return false;
    }
    if (name == "--dropfile") {
      out.dropFile = value;
      out.dropStart = true;
    } else if (name == "--config") {
      out.configFile = value;
    } else if (name == "--line") {
      out.line = value;
    } else {
      const bool minutes = name == "--minutes";
      int32_t n = 0;
      if (!ParseCount(value, minutes ? kMaxMinutes : INT32_MAX, n)) {
        error = std::string(name) + ": \"" + value + "\" is not a whole number of " +
                (minutes ? "minutes" : "seconds");
        return false;
      }
      (minutes ? out.minutes : out.seconds) = n;
    }
  }
  // i > 0 means that something was consumed, a lone "--" included.
  if (i > 0 && !out.dropStart) {
    error = "--config, --line, --minutes and --seconds belong to a start with --dropfile FILE";
    return false;
  }
  if (out.minutes && out.seconds) {
    error = "give --minutes or --seconds, not both";
    return false;
  }
  out.firstParam = static_cast<int>(i);
  out.params.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return true;
}

}  // namespace zk
