// The 13 x 13 row images of the folder views, drawn here: by image index, as
// each folder's rows use them.
#pragma once
#include <QIcon>
#include <vector>

// InBox: read, new. OutBox: plain, error. Sent Items: no event, submitted,
// delivered, read, replied. Deleted Items: an outgoing page, a received
// message.
std::vector<QIcon> InBoxImages();
std::vector<QIcon> OutBoxImages();
std::vector<QIcon> SentItemsImages();
std::vector<QIcon> DeletedItemsImages();
