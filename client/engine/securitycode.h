// The subscriber's security code as the settings keep it: sealed for the user; a plain value stored earlier
// is read unchanged.
#pragma once
#include <QString>

class Profile;

// Empty when the stored value does not open under this user's key.
QString ReadSecurityCode(Profile& profile);
// False, storing nothing, when the code cannot be sealed.
bool WriteSecurityCode(Profile& profile, const QString& code);
