#include "veradiroz/raw_text.h"

#include <cstring>
#include <string_view>

namespace veradiroz {

namespace {

// The tokenizer's whitespace; a CR stands for the LF it becomes there.
bool IsSpace(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool IsAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

void RawTextState::AppendName(unsigned char c) {
    if (nameLength_ < kMaxName) {
        name_[nameLength_++] = static_cast<char>(Lower(c));
    } else {
        nameLength_ = kMaxName + 1;
    }
}

bool RawTextState::AppropriateEndTag() const {
    static constexpr std::string_view kNames[] = {
        "", "script", "style", "xmp", "iframe", "noembed", "noframes", "plaintext", "title", "textarea",
    };
    const std::string_view want = kNames[static_cast<std::size_t>(element_)];
    return nameLength_ == want.size() && std::memcmp(name_.data(), want.data(), want.size()) == 0;
}

bool RawTextState::EndsRawText(unsigned char c) const {
    switch (state_) {
    case State::RawTextEndTagName:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedEndTagName:
        return (IsSpace(c) || c == '/' || c == '>') && AppropriateEndTag();
    default:
        return false;
    }
}

void RawTextState::Enter(State state) {
    state_ = state;
    switch (state) {
    case State::RawText:
        phase_ = (element_ == Element::Title || element_ == Element::Textarea) ? Phase::Markup : Phase::RawText;
        break;
    case State::RawTextLessThanSign:
    case State::RawTextEndTagOpen:
    case State::RawTextEndTagName:
        phase_ = (element_ == Element::Title || element_ == Element::Textarea) ? Phase::Markup
                                                                              : Phase::RawTextEnding;
        break;
    case State::ScriptDataLessThanSign:
    case State::ScriptDataEndTagOpen:
    case State::ScriptDataEndTagName:
    case State::ScriptDataEscapedLessThanSign:
    case State::ScriptDataEscapedEndTagOpen:
    case State::ScriptDataEscapedEndTagName:
        phase_ = Phase::RawTextEnding;
        break;
    case State::ScriptData:
    case State::ScriptDataEscapeStart:
    case State::ScriptDataEscapeStartDash:
    case State::ScriptDataEscaped:
    case State::ScriptDataEscapedDash:
    case State::ScriptDataEscapedDashDash:
    case State::ScriptDataDoubleEscapeStart:
    case State::ScriptDataDoubleEscaped:
    case State::ScriptDataDoubleEscapedDash:
    case State::ScriptDataDoubleEscapedDashDash:
    case State::ScriptDataDoubleEscapedLessThanSign:
    case State::ScriptDataDoubleEscapeEnd:
    case State::Plaintext:
        phase_ = Phase::RawText;
        break;
    default:
        phase_ = Phase::Markup;
        break;
    }
}

// A tag is complete. The tree builder switches the tokenizer for these
// start tags; end tags and every other start tag go back to text.
void RawTextState::EmitTag() {
    struct Named {
        std::string_view name;
        Element element;
    };
    static constexpr Named kSwitching[] = {
        {"script", Element::Script},   {"style", Element::Style},         {"xmp", Element::Xmp},
        {"iframe", Element::Iframe},   {"noembed", Element::Noembed},     {"noframes", Element::Noframes},
        {"plaintext", Element::Plaintext}, {"title", Element::Title},     {"textarea", Element::Textarea},
    };
    element_ = Element::None;
    if (startTag_ && nameLength_ <= kMaxName) {
        const std::string_view name(name_.data(), nameLength_);
        for (const auto& e : kSwitching) {
            if (e.name == name) {
                element_ = e.element;
                break;
            }
        }
    }
    nameLength_ = 0;
    name_.fill('\0');
    switch (element_) {
    case Element::None:
        Enter(State::Data);
        break;
    case Element::Script:
        Enter(State::ScriptData);
        break;
    case Element::Plaintext:
        Enter(State::Plaintext);
        break;
    default:
        Enter(State::RawText);
        break;
    }
}

void RawTextState::Feed(unsigned char c) {
    // Each case either takes c and returns, or switches state and loops to
    // take c again there (the standard's "reconsume").
    for (;;) {
        switch (state_) {
        case State::Data:
            if (c == '<') {
                Enter(State::TagOpen);
            }
            return;
        case State::TagOpen:
            if (c == '!') {
                Enter(State::MarkupDeclarationOpen);
                return;
            }
            if (c == '/') {
                Enter(State::EndTagOpen);
                return;
            }
            if (IsAlpha(c)) {
                startTag_ = true;
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::TagName);
                continue;
            }
            if (c == '?') {
                Enter(State::BogusComment);
                continue;
            }
            Enter(State::Data);
            continue;
        case State::EndTagOpen:
            if (IsAlpha(c)) {
                startTag_ = false;
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::TagName);
                continue;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::BogusComment);
            continue;
        case State::TagName:
            if (IsSpace(c)) {
                Enter(State::BeforeAttributeName);
            } else if (c == '/') {
                Enter(State::SelfClosingStartTag);
            } else if (c == '>') {
                EmitTag();
            } else {
                AppendName(c);
            }
            return;
        case State::BeforeAttributeName:
            if (IsSpace(c)) {
                return;
            }
            if (c == '/' || c == '>') {
                Enter(State::AfterAttributeName);
                continue;
            }
            // "=" here starts an attribute's name.
            Enter(State::AttributeName);
            if (c == '=') {
                return;
            }
            continue;
        case State::AttributeName:
            if (IsSpace(c) || c == '/' || c == '>') {
                Enter(State::AfterAttributeName);
                continue;
            }
            if (c == '=') {
                Enter(State::BeforeAttributeValue);
            }
            return;
        case State::AfterAttributeName:
            if (IsSpace(c)) {
                return;
            }
            if (c == '/') {
                Enter(State::SelfClosingStartTag);
                return;
            }
            if (c == '=') {
                Enter(State::BeforeAttributeValue);
                return;
            }
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::AttributeName);
            continue;
        case State::BeforeAttributeValue:
            if (IsSpace(c)) {
                return;
            }
            if (c == '"') {
                Enter(State::AttributeValueDoubleQuoted);
                return;
            }
            if (c == '\'') {
                Enter(State::AttributeValueSingleQuoted);
                return;
            }
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::AttributeValueUnquoted);
            continue;
        case State::AttributeValueDoubleQuoted:
            if (c == '"') {
                Enter(State::AfterAttributeValueQuoted);
            }
            return;
        case State::AttributeValueSingleQuoted:
            if (c == '\'') {
                Enter(State::AfterAttributeValueQuoted);
            }
            return;
        case State::AttributeValueUnquoted:
            if (IsSpace(c)) {
                Enter(State::BeforeAttributeName);
            } else if (c == '>') {
                EmitTag();
            }
            return;
        case State::AfterAttributeValueQuoted:
            if (IsSpace(c)) {
                Enter(State::BeforeAttributeName);
                return;
            }
            if (c == '/') {
                Enter(State::SelfClosingStartTag);
                return;
            }
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::BeforeAttributeName);
            continue;
        case State::SelfClosingStartTag:
            if (c == '>') {
                EmitTag();
                return;
            }
            Enter(State::BeforeAttributeName);
            continue;
        case State::MarkupDeclarationOpen:
            if (c == '-') {
                Enter(State::MarkupDeclarationDash);
                return;
            }
            Enter(State::BogusComment);
            continue;
        case State::MarkupDeclarationDash:
            if (c == '-') {
                Enter(State::CommentStart);
                return;
            }
            Enter(State::BogusComment);
            continue;
        case State::BogusComment:
            if (c == '>') {
                Enter(State::Data);
            }
            return;
        case State::CommentStart:
            if (c == '-') {
                Enter(State::CommentStartDash);
                return;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::Comment);
            continue;
        case State::CommentStartDash:
            if (c == '-') {
                Enter(State::CommentEnd);
                return;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::Comment);
            continue;
        case State::Comment:
            // The standard's "<!--" inside a comment leads to the comment
            // end state, where the dashes alone lead here too.
            if (c == '-') {
                Enter(State::CommentEndDash);
            }
            return;
        case State::CommentEndDash:
            if (c == '-') {
                Enter(State::CommentEnd);
                return;
            }
            Enter(State::Comment);
            continue;
        case State::CommentEnd:
            if (c == '>') {
                Enter(State::Data);
            } else if (c == '!') {
                Enter(State::CommentEndBang);
            } else if (c != '-') {
                Enter(State::Comment);
                continue;
            }
            return;
        case State::CommentEndBang:
            if (c == '-') {
                Enter(State::CommentEndDash);
                return;
            }
            if (c == '>') {
                Enter(State::Data);
                return;
            }
            Enter(State::Comment);
            continue;

        case State::RawText:
            if (c == '<') {
                Enter(State::RawTextLessThanSign);
            }
            return;
        case State::RawTextLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::RawTextEndTagOpen);
                return;
            }
            Enter(State::RawText);
            continue;
        case State::RawTextEndTagOpen:
            if (IsAlpha(c)) {
                Enter(State::RawTextEndTagName);
                continue;
            }
            Enter(State::RawText);
            continue;
        case State::RawTextEndTagName:
        case State::ScriptDataEndTagName:
        case State::ScriptDataEscapedEndTagName:
            if (EndsRawText(c)) {
                startTag_ = false;
                element_ = Element::None;
                if (c == '>') {
                    EmitTag();
                } else {
                    Enter(c == '/' ? State::SelfClosingStartTag : State::BeforeAttributeName);
                }
                return;
            }
            if (IsAlpha(c)) {
                AppendName(c);
                return;
            }
            Enter(state_ == State::RawTextEndTagName     ? State::RawText
                  : state_ == State::ScriptDataEndTagName ? State::ScriptData
                                                          : State::ScriptDataEscaped);
            continue;

        case State::ScriptData:
            if (c == '<') {
                Enter(State::ScriptDataLessThanSign);
            }
            return;
        case State::ScriptDataLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataEndTagOpen);
                return;
            }
            if (c == '!') {
                Enter(State::ScriptDataEscapeStart);
                return;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEndTagOpen:
            if (IsAlpha(c)) {
                Enter(State::ScriptDataEndTagName);
                continue;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEscapeStart:
            if (c == '-') {
                Enter(State::ScriptDataEscapeStartDash);
                return;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEscapeStartDash:
            if (c == '-') {
                Enter(State::ScriptDataEscapedDashDash);
                return;
            }
            Enter(State::ScriptData);
            continue;
        case State::ScriptDataEscaped:
            if (c == '-') {
                Enter(State::ScriptDataEscapedDash);
            } else if (c == '<') {
                Enter(State::ScriptDataEscapedLessThanSign);
            }
            return;
        case State::ScriptDataEscapedDash:
            if (c == '-') {
                Enter(State::ScriptDataEscapedDashDash);
            } else if (c == '<') {
                Enter(State::ScriptDataEscapedLessThanSign);
            } else {
                Enter(State::ScriptDataEscaped);
            }
            return;
        case State::ScriptDataEscapedDashDash:
            if (c == '<') {
                Enter(State::ScriptDataEscapedLessThanSign);
            } else if (c == '>') {
                Enter(State::ScriptData);
            } else if (c != '-') {
                Enter(State::ScriptDataEscaped);
            }
            return;
        case State::ScriptDataEscapedLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataEscapedEndTagOpen);
                return;
            }
            if (IsAlpha(c)) {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataDoubleEscapeStart);
                continue;
            }
            Enter(State::ScriptDataEscaped);
            continue;
        case State::ScriptDataEscapedEndTagOpen:
            if (IsAlpha(c)) {
                Enter(State::ScriptDataEscapedEndTagName);
                continue;
            }
            Enter(State::ScriptDataEscaped);
            continue;
        case State::ScriptDataDoubleEscapeStart:
        case State::ScriptDataDoubleEscapeEnd: {
            const bool starting = state_ == State::ScriptDataDoubleEscapeStart;
            if (IsSpace(c) || c == '/' || c == '>') {
                const bool script = nameLength_ == 6 && std::memcmp(name_.data(), "script", 6) == 0;
                nameLength_ = 0;
                name_.fill('\0');
                Enter(script == starting ? State::ScriptDataDoubleEscaped : State::ScriptDataEscaped);
                return;
            }
            if (IsAlpha(c)) {
                AppendName(c);
                return;
            }
            nameLength_ = 0;
            name_.fill('\0');
            Enter(starting ? State::ScriptDataEscaped : State::ScriptDataDoubleEscaped);
            continue;
        }
        case State::ScriptDataDoubleEscaped:
            if (c == '-') {
                Enter(State::ScriptDataDoubleEscapedDash);
            } else if (c == '<') {
                Enter(State::ScriptDataDoubleEscapedLessThanSign);
            }
            return;
        case State::ScriptDataDoubleEscapedDash:
            if (c == '-') {
                Enter(State::ScriptDataDoubleEscapedDashDash);
            } else if (c == '<') {
                Enter(State::ScriptDataDoubleEscapedLessThanSign);
            } else {
                Enter(State::ScriptDataDoubleEscaped);
            }
            return;
        case State::ScriptDataDoubleEscapedDashDash:
            if (c == '<') {
                Enter(State::ScriptDataDoubleEscapedLessThanSign);
            } else if (c == '>') {
                Enter(State::ScriptData);
            } else if (c != '-') {
                Enter(State::ScriptDataDoubleEscaped);
            }
            return;
        case State::ScriptDataDoubleEscapedLessThanSign:
            if (c == '/') {
                nameLength_ = 0;
                name_.fill('\0');
                Enter(State::ScriptDataDoubleEscapeEnd);
                return;
            }
            Enter(State::ScriptDataDoubleEscaped);
            continue;
        case State::Plaintext:
            return;
        }
    }
}

std::size_t RawTextState::Pass(const char* bytes, std::size_t size) {
    const Phase start = phase_;
    std::size_t i = 0;
    // Runs that cannot change the state are skipped with memchr.
    const auto skipTo = [&](char stop) {
        const void* hit = std::memchr(bytes + i, stop, size - i);
        i = hit != nullptr ? static_cast<std::size_t>(static_cast<const char*>(hit) - bytes) : size;
    };
    while (i < size) {
        switch (state_) {
        case State::Data:
        case State::RawText:
        case State::ScriptData:
            skipTo('<');
            break;
        case State::Comment:
            skipTo('-');
            break;
        case State::BogusComment:
            skipTo('>');
            break;
        case State::AttributeValueDoubleQuoted:
            skipTo('"');
            break;
        case State::AttributeValueSingleQuoted:
            skipTo('\'');
            break;
        case State::Plaintext:
            return size;
        default:
            break;
        }
        if (i == size) {
            break;
        }
        Feed(static_cast<unsigned char>(bytes[i++]));
        if (phase_ != start) {
            break;
        }
    }
    return i;
}

void RawTextState::AppendKey(std::string& key) const {
    key.push_back(static_cast<char>(state_));
    key.push_back(static_cast<char>(element_));
    key.push_back(startTag_ ? '1' : '0');
    key.push_back(static_cast<char>(nameLength_));
    key.append(name_.data(), name_.size());
}

}  // namespace veradiroz
