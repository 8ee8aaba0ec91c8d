#pragma once

// Dialogs for window tests: boxes are written down in order instead of shown,
// and the file-open dialog answers with a preset path at once.

#include "dialogs.h"

#include <string>
#include <vector>

struct RecordedBox {
    BoxKind kind;
    std::string title;
    std::string text;
    bool operator==(const RecordedBox&) const = default;
};

class RecordingDialogs : public Dialogs {
public:
    std::vector<RecordedBox> boxes;
    std::string file_answer;  // returned by ask_firmware_file; empty = cancel
    int file_dialog_calls = 0;
    QWidget* last_parent = nullptr;  // parent of the last box or file dialog

    void show_box(BoxKind kind, QWidget* parent, const std::string& title, const std::string& text) override
    {
        last_parent = parent;
        boxes.push_back({kind, title, text});
    }

    std::string ask_firmware_file(QWidget* parent) override
    {
        last_parent = parent;
        ++file_dialog_calls;
        return file_answer;
    }
};
