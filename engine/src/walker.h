// The walk over one text: counting, conversion or the viewer's matches.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "loop_guard.h"
#include "markup_state.h"
#include "output_buffer.h"
#include "walk_buffer.h"
#include "walk_plan.h"

namespace veradiroz::walk {

class Walker {
public:
    // sink receives the converted text (Convert), onMatch each match (View).
    Walker(const Plan& plan, ByteSource& source, ByteSink* sink,
           const std::function<void(const ViewMatch&)>* onMatch);

    // Walks the whole text; the number of matches.
    std::uint64_t Run();

private:
    bool SkipPlain(std::string_view ahead);
    void Step();
    void EndLine();
    void Finish();

    const Plan& plan_;
    const std::function<void(const ViewMatch&)>* onMatch_;
    WalkBuffer buffer_;
    OutputBuffer output_;
    MarkupState markup_;
    LoopGuard guard_;
    std::uint64_t matches_ = 0;
    std::uint64_t fileOffsetAtLineStart_ = 0;
};

}  // namespace veradiroz::walk
