#pragma once

#include <QString>

// The files of a pocketsphinx model: acoustic model folder, pronunciation dictionary and either a language
// model or, for tests that want exact answers, a JSGF grammar in its place.
// Thread: a plain value. Failure: none here; a decoder made from missing or damaged files fails.
struct SpeechModel {
    QString acousticModel;
    QString dictionary;
    QString languageModel;
    QString grammar; // a JSGF file; when set, it replaces the language model

    // Debian's US English model, the one transcripts use whatever the desktop's language.
    static SpeechModel installed();
    // The same model in the folder `folder` ("en-us", "en-us.lm.bin", "cmudict-en-us.dict").
    static SpeechModel inFolder(const QString &folder);

    // True when every file it names is there and begins as such a file does. pocketsphinx reads a damaged
    // model without checking and crashes, so a file that isn't what its name says is found here first.
    bool isPresent() const;
};
