// JSON written in order, for the page: values, and keys inside objects, each put after a comma
// where one is due. Strings go out as valid JSON whatever bytes they hold; numbers that are not
// finite go out as null, whole numbers exactly.
#pragma once

#include <iterator>
#include <string>

namespace web {

class Json {
  public:
    Json& Open(char bracket); // '{' or '['
    Json& Close(char bracket);
    Json& Key(const char* name);
    Json& Number(double x);
    Json& Bool(bool b);
    Json& String(const std::string& s);
    template <typename It> Json& Numbers(It begin, It end) {
        Open('[');
        for (It i = begin; i != end; ++i)
            Number(*i);
        return Close(']');
    }
    template <typename C> Json& Numbers(const C& c) { return Numbers(std::begin(c), std::end(c)); }

    std::string text;

  private:
    void Separate();
    void Quote(const std::string& s);
    bool fresh = true; // nothing written yet at this level, or a key waits for its value
};

} // namespace web
