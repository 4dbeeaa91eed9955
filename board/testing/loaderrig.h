#pragma once
// A picture loader on a fixture's folder with the program's decoder, and a
// load that waits for its answer the way a test can: the window never does.

#include "boardfixture.h"
#include "servicedecoder.h"
#include "messages.h"
#include "pictureloader.h"

#include <QTest>

class LoaderRig {
public:
    explicit LoaderRig(const BoardFixture& f, qreal ratio = 1.0,
                       qint64 budget = PictureLoader::defaultPixelBudget())
        : decoder(QStringLiteral(IMAGEPOS_DECODER)),
          loader(f.appDir(), TwipScale(), ratio, decoder, budget),
          names(f.appDir())
    {
    }

    PictureLoad load(const QString& name)
    {
        PictureLoad answer;
        bool done = false;
        PictureLoader::Ticket ticket = 0;
        const auto connection = QObject::connect(
            &loader, &PictureLoader::loaded, [&](PictureLoader::Ticket answered, const PictureLoad& load) {
                if (answered == ticket) {
                    answer = load;
                    done = true;
                }
            });
        ticket = loader.request(name, names);
        if (!QTest::qWaitFor([&] { return done; }, 30000))
            answer.failure = DecodeFailure::HelperFailed;
        QObject::disconnect(connection);
        return answer;
    }
    int decodeCount() const { return loader.decodeCount(); }

    ServiceDecoder decoder;
    PictureLoader loader;
    NameResolver names;
};

inline QString why(const PictureLoad& load) { return Texts::whyNotLoaded(load); }
