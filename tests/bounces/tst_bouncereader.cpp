#include "core/bounces/BounceReader.h"

#include <QTest>

class TestBounceReader : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_APPLESS_MAIN(TestBounceReader)
#include "tst_bouncereader.moc"
