// The small pictures of the three address types, shown beside addresses in lists and menus.
#pragma once
#include <cstdint>

#include <QIcon>
#include <QImage>

// 1 two-way PIN, 2 one-way PIN, 3 e-mail address; a null image for any other type. The top-left pixel
// has the colour that is drawn transparent.
const QImage& AddressTypePicture(int32_t type);
// The picture as an icon, its transparent colour see-through; an empty 16 x 16 icon for any other type.
QIcon AddressTypeIcon(int32_t type);
