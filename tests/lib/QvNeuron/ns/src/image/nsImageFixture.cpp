#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

void NsLibraryTest::SetUp()
{
    ASSERT_EQ(ns_library_init(), 0u);
    ASSERT_EQ(ns_proc_db_construct(&db), 0u);
    ASSERT_EQ(ns_pixel_proc_db_register_std(&db), 0u);
    ns_print_set_enabled(true);
    ns_platform_set_print_handler([this](const char* t) { printed += t; });
}

void NsLibraryTest::TearDown()
{
    ns_platform_set_print_handler({});
    ns_print_set_enabled(false);
    ns_proc_db_destruct(&db);
    ns_library_exit();
}

void NsLibraryTest::make(NsImage* image, uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align)
{
    ns_image_construct(image);
    ns_image_set_pixel_proc_db(image, &db);
    ASSERT_EQ(ns_image_allocate(image, type, width, height, length, row_align), 0u);
}
