// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: BSD-3-Clause

#include <quorvel/quorvel.h>

#include <tim.h>

#include <QByteArray>

Quorvel::Quorvel() = default;

Quorvel::~Quorvel()
{
    // Runs even after uninitIM(), so TIMUninit() can be called twice in a row.
    TIMUninit();
}

Quorvel *Quorvel::getInstance()
{
    // Created once, on first use, and destroyed when the library is unloaded.
    static Quorvel instance;
    return &instance;
}

void Quorvel::initIM()
{
    initCallBack();
    TIMDisableStorage();
    TIMInit();
    TIMDisableRecentContact();
    TIMDisableRecentContactNotify();
}

void Quorvel::uninitIM()
{
    TIMUninit();
}

void Quorvel::setLogPath(QString path)
{
    const QByteArray bytes = path.toUtf8();
    TIMSetPath(bytes.constData());
}

void Quorvel::setIMModel(int32_t mode)
{
    TIMSetMode(mode);
}

int32_t Quorvel::getIMModel()
{
    return TIMMode();
}
