# Sprite requests served from a 10,000-member images.rpa against the same files
# served loose from a sprite folder, both through serve_sprite_request (bench/sprites.sh).
add_executable(sprites_bench ${CMAKE_CURRENT_LIST_DIR}/sprites_bench.cpp)
target_link_libraries(sprites_bench PRIVATE vmq_sprites)
