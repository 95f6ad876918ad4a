#pragma once

#include "platform/FilePicker.h"

#include <QString>
#include <functional>
#include <vector>

namespace horavel::testing {

// Panels that answer with what the test prepared and remember how they were asked.
class FakeFilePicker final : public FilePicker {
public:
    struct Request {
        bool save = false;
        QString title;
        FileType type = FileType::json;
        QString proposedName;
    };

    std::optional<QString> answer;   // none: the user cancels
    std::function<void()> whileOpen; // what happens while a panel is open (heartbeats keep running)
    std::vector<Request> requests;

    std::optional<QString> openFile(const QString& title, FileType type) override
    {
        requests.push_back({false, title, type, {}});
        return answer;
    }
    std::optional<QString> saveFile(const QString& title, FileType type, const QString& proposedName) override
    {
        requests.push_back({true, title, type, proposedName});
        if (whileOpen) whileOpen();
        return answer;
    }
};

} // namespace horavel::testing
