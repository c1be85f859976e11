#pragma once

#include "Platform/ConnectHelp.h"
#include "Platform/KeyFormats.h"

#include <QString>
#include <optional>

// Which picture stands above a guided step, from the step's illustration name: a symbol card with its caption,
// or one of four mocks of what the user is about to see. A name the table doesn't know draws the browser mock,
// so a published catalog can't leave a step without a picture. The painter only draws what this says.
// Thread: any (pure). Failure: none.
namespace Illustrations {

enum class Picture { symbolCard, finder, pasteMock, browser, menuMock };

struct Illustration {
    Picture picture = Picture::browser;
    QString symbol;  // symbol card only
    QString caption; // the symbol card's caption, the browser's highlighted button, the menu's item
    bool showsKey = false; // browser only
    bool operator==(const Illustration &) const = default;
};

// Exact, case-sensitive names; the import guide's pictures are among them.
Illustration kind(const ConnectHelp::Step &step);
// The label under the paste mock's lock: where the key is kept.
QString keyPlace();
// The text in the mock browser's address bar.
QString addressText(const QString &host);
// The first key prefix the option's keys start with, then twelve bullets; bullets alone without an option
// or a format. Never any part of a real key.
QString mockKey(std::optional<SetupOptionID> option);

} // namespace Illustrations
