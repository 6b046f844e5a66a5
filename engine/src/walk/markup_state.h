// Where the walk stands in the page's markup, as far as matching cares.
#pragma once

#include <string_view>

namespace veradiroz::walk {

// "<!--" starting at a position opens a comment; "//-->" or "-->" starting
// there closes it. The state runs on across line ends.
class MarkupState {
public:
    MarkupState() = default;
    explicit MarkupState(bool insideComment) : insideComment_(insideComment) {}

    // Applies the rule at the position whose rest of the line is `ahead`
    // (not empty); at least five bytes of it, where the line has them.
    void Visit(std::string_view ahead) {
        switch (ahead[0]) {
        case '<':
            if (ahead.starts_with("<!--"))
                insideComment_ = true;
            break;
        case '/':
            if (ahead.starts_with("//-->"))
                insideComment_ = false;
            break;
        case '-':
            if (ahead.starts_with("-->"))
                insideComment_ = false;
            break;
        default:
            break;
        }
    }

    [[nodiscard]] bool InsideComment() const { return insideComment_; }

private:
    bool insideComment_ = false;
};

}  // namespace veradiroz::walk
