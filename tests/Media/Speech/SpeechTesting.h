#pragma once

// What the speech tests share: the model with a small grammar for exact answers, and the corpora's voice.

#include "Media/Speech/SpeechModel.h"
#include "SpokenAudio.h"

#include <QDir>
#include <QFile>

namespace SpeechTesting {

inline const QStringList grammarPhrases{"open the red door", "close the blue window", "turn the green light on"};

inline SpeechModel withGrammar(const QDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("phrases.gram"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("can't write %s", qPrintable(path));
    file.write("#JSGF V1.0;\ngrammar meeting;\npublic <phrase> = " + grammarPhrases.join(" | ").toUtf8() + ";\n");
    SpeechModel model = SpeechModel::installed();
    model.grammar = path;
    return model;
}

// Why the speech tests can't run here, or nothing.
inline const char *whyNot()
{
    if (!SpokenAudio::toolsPresent())
        return "flite, sox and ffmpeg make the test speech";
    if (!SpeechModel::installed().isPresent())
        return "no pocketsphinx-en-us model";
    return nullptr;
}

inline QString corpora()
{
    return QStringLiteral(VELT_SOURCE_DIR "/../shared/corpora/import/obsidian-importer");
}

// A person reading a sentence: MP3, 44.1 kHz stereo.
inline QString humanVoice()
{
    return corpora() + QStringLiteral("/tests/html/attachments/audio.mp3");
}

// A voice note from a phone: AMR at 8 kHz in a 3GP file.
inline QString phoneVoiceNote()
{
    return corpora() + QStringLiteral("/formats/keep/testing-data/Takeout/Keep/1690859067849.259766.1353747803.3gp");
}

} // namespace SpeechTesting
