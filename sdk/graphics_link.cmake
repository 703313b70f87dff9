# In-memory textures are exported as PNG files while a scene is written.
target_link_libraries(sdk PUBLIC graphics)
