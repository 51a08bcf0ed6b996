#pragma once
// A command as we put it on the wire. Values from outside (mailbox names,
// the user name, the password, a message) never become command words: they
// go quoted when every byte is printable ASCII, else as literals.

#include <string>
#include <string_view>
#include <vector>

namespace bm::mail::imap {

class Command {
 public:
  // `words` are our own (verbs, item names, numbers).
  explicit Command(std::string_view words) { text(words); }
  ~Command();  // commands may carry the password: wiped
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  Command& add(std::string_view words);  // a space, then our own words
  Command& string(std::string_view value);
  Command& literal(std::string_view bytes);  // a space, then the literal
  // A line sent after the server's "+" (a SASL response).
  Command& afterContinuation(std::string_view line);

  // The wire pieces for `tag`: after each piece but the last the server's
  // "+" is awaited. With LITERAL+ literals need no wait.
  std::vector<std::string> pieces(std::string_view tag, bool literalPlus) const;
  bool hasContinuation() const;

 private:
  enum class Kind { Text, Literal, Line };
  struct Segment {
    Kind kind;
    std::string bytes;
  };
  void text(std::string_view words);
  std::vector<Segment> segments_;
};

// Wipes strings that held a command's bytes.
void wipe(std::vector<std::string>& pieces);

}  // namespace bm::mail::imap
