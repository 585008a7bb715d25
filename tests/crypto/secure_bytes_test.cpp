// Secret buffers: copies are independent, moves leave nothing behind, wiping empties.
#include "services/crypto/secure_bytes.h"

#include <gtest/gtest.h>

using namespace ondrel::services::crypto;

namespace {

TEST(SecureBytes, CopyMoveAndWipe)
{
    SecureBytes a = SecureBytes::copyOf(QByteArrayView("secret key bytes"));
    SecureBytes copy = a;
    EXPECT_TRUE(copy.equals(a));
    EXPECT_NE(copy.data(), a.data());
    copy.data()[0] = 'S';
    EXPECT_FALSE(copy.equals(a));

    SecureBytes moved = std::move(a);
    EXPECT_TRUE(moved.equals(QByteArrayView("secret key bytes")));
    EXPECT_TRUE(a.isEmpty()); // a moved-from buffer is empty by contract
    EXPECT_EQ(a.data(), nullptr);

    moved.wipe();
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_FALSE(moved.equals(QByteArrayView("secret key bytes")));
}

TEST(SecureBytes, QtContainersAreWipedInPlaceWhenTheyHoldTheBytesAlone)
{
    QByteArray bytes("password");
    secureWipe(bytes);
    EXPECT_TRUE(bytes.isEmpty());

    QString text = QStringLiteral("password");
    QString shared = text;
    secureWipe(text); // shared: only this reference goes, the other owner keeps its text
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(shared, QStringLiteral("password"));
}

} // namespace
