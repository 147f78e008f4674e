#pragma once
// Answers the tracer's message boxes in place of a person while it lives: every box gets the
// given answer and its text is kept; the bridge is put back afterwards.

#include "lib/QvNeuron/ns/src/gui/nsmessages.h"

#include <string>
#include <vector>

struct NsMessageBoxAnswer {
    explicit NsMessageBoxAnswer(int answer) : saved(nsGuiBridge())
    {
        NsGuiBridge b = saved;
        b.messageBox = [this, answer](GuiWindow, const char* text, const char*, uint32_t type) {
            texts.emplace_back(text ? text : "");
            types.push_back(type);
            return answer;
        };
        nsSetGuiBridge(std::move(b));
    }
    ~NsMessageBoxAnswer() { nsSetGuiBridge(saved); }
    NsMessageBoxAnswer(const NsMessageBoxAnswer&) = delete;
    NsMessageBoxAnswer& operator=(const NsMessageBoxAnswer&) = delete;

    NsGuiBridge saved;
    std::vector<std::string> texts;
    std::vector<uint32_t> types;
};
